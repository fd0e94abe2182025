// @vitest-environment node
// The web app's third-party notices: every package the bundler put into an
// output chunk is named, with its licence text, and nothing else is.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, describe, expect, it } from 'vitest'
import { build, type Rolldown } from 'vite'
import legacy from '@vitejs/plugin-legacy'
import { collectPackages, notices, packageOf, packagesNamed } from '../../scripts/notices'

const FIXTURE = fileURLToPath(new URL('./fixtures/notices-app', import.meta.url))
const NODE_MODULES = fileURLToPath(new URL('../../node_modules', import.meta.url))

describe('packageOf', () => {
  it.each([
    ['a plain package', '/w/node_modules/axios/lib/axios.js', 'axios'],
    ['a scoped package', '/w/node_modules/@vue/shared/dist/shared.esm-bundler.js', '@vue/shared'],
    ['a package inside another', '/w/node_modules/a/node_modules/@b/c/index.js', '@b/c'],
    ['a query after the path', '/w/node_modules/ant-design-vue/es/x.js?commonjs-proxy', 'ant-design-vue'],
    ['Windows separators', 'C:\\w\\node_modules\\vue\\index.js', 'vue'],
    ['our own source', '/w/src/main.ts', undefined],
    ['a module of the bundler', '\0rolldown/runtime.js', undefined],
    ['a bare scope', '/w/node_modules/@vue', undefined],
  ])('%s', (_name, id, want) => {
    expect(packageOf(id)).toBe(want)
  })
})

describe('collectPackages', () => {
  it('names the packages of the legacy plugin’s finished chunks and babel’s helpers', () => {
    const found = new Map<string, string | undefined>()
    collectPackages(
      {
        'assets/polyfills-legacy-x.js': { type: 'chunk', name: 'polyfills-legacy', fileName: 'assets/polyfills-legacy-x.js', moduleIds: [] },
        'assets/index-legacy-y.js': { type: 'chunk', name: 'index', fileName: 'assets/index-legacy-y.js', moduleIds: ['/w/src/main.ts'] },
      },
      found,
    )
    expect([...found.keys()].sort()).toEqual(['@babel/helpers', 'core-js', 'systemjs'])
  })

  it('names the package of a chunk that only passes on the exports of another', () => {
    const found = new Map<string, string | undefined>()
    const facade = '/w/node_modules/ant-design-vue/es/progress/index.js'
    collectPackages(
      { 'assets/progress-x.js': { type: 'chunk', name: 'progress', fileName: 'assets/progress-x.js', moduleIds: [], facadeModuleId: facade } },
      found,
    )
    expect([...found]).toEqual([['ant-design-vue', facade]])
  })

  it('refuses a chunk whose content it cannot account for', () => {
    expect(() =>
      collectPackages({ 'assets/x.js': { type: 'chunk', name: 'x', fileName: 'assets/x.js', moduleIds: [] } }, new Map()),
    ).toThrow(/assets\/x\.js has no module list/)
  })
})

describe('notices of a real build', () => {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-notices-'))
  const out = join(dir, 'notices.txt')
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  it('names every package of every output chunk, the legacy ones included, with its licence', async () => {
    const result = await build({
      root: FIXTURE,
      configFile: false,
      logLevel: 'silent',
      plugins: [legacy(), notices(() => out)],
      build: { write: false, minify: false, outDir: join(dir, 'dist') },
    })
    const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[]
    // The bundler's own record of what each chunk holds.
    const bundled = new Set<string>()
    for (const { output } of outputs) {
      for (const chunk of output) {
        if (chunk.type !== 'chunk') continue
        for (const id of chunk.moduleIds) {
          const name = packageOf(id)
          if (name) bundled.add(name)
        }
      }
    }
    expect(bundled).toContain('vue')
    expect(bundled).toContain('@vue/runtime-core')
    expect(bundled).toContain('nprogress')

    const text = readFileSync(out, 'utf8')
    const named = new Set(packagesNamed(text))
    expect([...bundled].filter((name) => !named.has(name))).toEqual([])
    // Beyond the bundled modules, only what the legacy build adds as finished code.
    expect([...named].filter((name) => !bundled.has(name)).sort()).toEqual(['@babel/helpers', 'core-js', 'systemjs'])

    for (const name of named) {
      const manifest = JSON.parse(readFileSync(join(NODE_MODULES, name, 'package.json'), 'utf8'))
      expect(text, name).toContain(`Package: ${name} ${manifest.version}\n`)
    }
    // The licence files themselves, not just the names.
    expect(text).toContain(readFileSync(join(NODE_MODULES, 'nprogress', 'License.md'), 'utf8').trim())
    expect(text).toContain(readFileSync(join(NODE_MODULES, 'core-js', 'LICENSE'), 'utf8').trim())
  }, 120_000)
})
