// Builds the panel harness page on its own, for screenshots; it is not part of the application.
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  base: '/',
  plugins: [vue()],
  define: { __CORVANE_DEV__: 'false' },
  resolve: { alias: { '@': fileURLToPath(new URL('../../src', import.meta.url)) } },
  build: {
    outDir: process.env.HARNESS_OUT ?? '/tmp/corvane-panel-harness',
    emptyOutDir: true,
    minify: false,
    chunkSizeWarningLimit: 5000,
    rollupOptions: { input: fileURLToPath(new URL('./harness.html', import.meta.url)) },
  },
  preview: { host: '127.0.0.1', strictPort: true },
})
