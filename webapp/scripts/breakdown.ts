import { writeFileSync } from 'node:fs'
import type { Plugin } from 'vite'

// Writes, for each chunk of the modern build, its imports and the size of
// each module in it, so that a script can tell what the first screen fetches
// and what it is made of (bench/webapp/breakdown.mjs reads it).
export function breakdown(file: string): Plugin {
  return {
    name: 'corvane-breakdown',
    apply: 'build',
    generateBundle(_options, bundle) {
      if (Object.keys(bundle).some((f) => /legacy/.test(f))) return
      const chunks = Object.values(bundle)
        .filter((c) => c.type === 'chunk')
        .map((c) => ({
          fileName: c.fileName,
          isEntry: c.isEntry,
          imports: c.imports,
          dynamicImports: c.dynamicImports,
          code: c.code,
          modules: Object.fromEntries(Object.entries(c.modules).map(([id, m]) => [id, m.code ?? ''])),
        }))
      writeFileSync(file, JSON.stringify(chunks))
    },
  }
}
