/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import legacy from '@vitejs/plugin-legacy'
import { precompress } from './scripts/precompress'
import { notices } from './scripts/notices'
import { breakdown } from './scripts/breakdown'
import { deviceLayoutsJson } from './src/devices/layouts'

// The development build (`vite build --mode dev`, or CORVANE_DEV=1) carries the
// service extras: banner, sync switch, TSL and MAC dialogs. The release build
// compiles them out because `__CORVANE_DEV__` is a constant false there.
function devTitle(on: boolean): Plugin {
  return {
    name: 'corvane-dev-title',
    transformIndexHtml(html) {
      return on ? html.replace('<title>Corvane</title>', '<title>Corvane-开发版</title>') : html
    },
  }
}

// The device layouts as data beside the app: the server embeds the app and
// reads its device knowledge from this file, so there is one copy of it.
function deviceLayouts(): Plugin {
  return {
    name: 'corvane-device-layouts',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'device-layouts.json', source: deviceLayoutsJson() })
    },
  }
}

export default defineConfig(({ mode }) => {
  const devSwitch = mode === 'dev' || process.env.CORVANE_DEV === '1'
  // The fleet bench builds copies of the app elsewhere, each with its own
  // number of monitors in flight (CORVANE_FLEET_LIMIT); script/build sets neither.
  const outDir = process.env.CORVANE_OUT_DIR || (devSwitch ? 'dist-dev' : 'dist')
  const fleetLimit = Number(process.env.CORVANE_FLEET_LIMIT) || 0
  return {
    base: '/',
    plugins: [
      vue(),
      // CORVANE_BREAKDOWN=FILE: the modern build alone, with the list of its
      // chunks and modules in FILE (bench/webapp/breakdown.mjs reads it).
      ...(process.env.CORVANE_BREAKDOWN ? [breakdown(process.env.CORVANE_BREAKDOWN)] : [legacy()]),
      devTitle(devSwitch),
      deviceLayouts(),
      precompress(() => outDir),
      // Beside the output, not in it: the server carries the notices once,
      // joined with those of its own libraries.
      notices(() => `${outDir}-notices.txt`),
    ],
    define: {
      __CORVANE_DEV__: JSON.stringify(devSwitch),
      // The catalogue texts go through our own small compiler
      // (src/i18n/compileMessage.ts): vue-i18n's run-time compiler and its
      // legacy API stay out of the app.
      __INTLIFY_DROP_MESSAGE_COMPILER__: 'true',
      __VUE_I18N_LEGACY_API__: 'false',
      __VUE_I18N_FULL_INSTALL__: 'false',
      __INTLIFY_PROD_DEVTOOLS__: 'false',
      __CORVANE_FLEET_LIMIT__: JSON.stringify(fleetLimit),
    },
    resolve: {
      alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
    },
    build: {
      outDir,
      assetsDir: 'assets',
      emptyOutDir: true,
      // The default minifier breaks ant-design-vue's style code in the legacy
      // bundle (components then render unstyled); terser does not.
      minify: 'terser',
      chunkSizeWarningLimit: 1500,
    },
    test: {
      environment: 'happy-dom',
      include: ['tests/unit/**/*.test.ts', 'src/**/*.test.ts'],
      restoreMocks: true,
      // Component tests drive the UI kit through many rendering rounds; a busy machine needs room.
      testTimeout: 30000,
    },
  }
})
