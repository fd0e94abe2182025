import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { brotliCompressSync, constants, gzipSync } from 'node:zlib'
import type { Plugin } from 'vite'

// Text files get a gzip and a brotli copy beside them (`x.js.gz`, `x.js.br`),
// which the server embeds and sends to browsers that accept them. A copy that
// would save little is not made.
const compressible = /\.(html|js|mjs|css|svg|json|ico|txt|map)$/

function walk(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)],
  )
}

export function precompress(outDir: () => string): Plugin {
  return {
    name: 'corvane-precompress',
    apply: 'build',
    closeBundle() {
      for (const file of walk(outDir())) {
        if (!compressible.test(file) || statSync(file).size < 256) continue
        const data = readFileSync(file)
        const variants: [string, Buffer][] = [
          ['.gz', gzipSync(data, { level: 9 })],
          [
            '.br',
            brotliCompressSync(data, {
              params: {
                [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
                [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
              },
            }),
          ],
        ]
        for (const [suffix, packed] of variants) {
          if (packed.length < data.length * 0.9) writeFileSync(file + suffix, packed)
        }
      }
    },
  }
}
