// What the scripts of the first screen are made of: reads the chunk list that
// a build with CORVANE_BREAKDOWN=FILE writes (webapp/scripts/breakdown.ts) and
// prints, for the chunks given by name (default: the entry and the main view,
// with everything they import statically), the size of each package or
// source folder in them, plain (before minifying) and its share of the
// chunks' gzip -9 size.
//   node bench/webapp/breakdown.mjs FILE [chunk-name-prefix ...]
import { readFileSync } from 'node:fs'
import { gzipSync } from 'node:zlib'

const [file, ...roots] = process.argv.slice(2)
const chunks = JSON.parse(readFileSync(file, 'utf8'))
const byName = new Map(chunks.map((c) => [c.fileName, c]))
const wanted = roots.length ? roots : ['MainView-']
const start = chunks.filter((c) => c.isEntry || wanted.some((r) => c.fileName.startsWith(`assets/${r}`)))
const shown = new Set()
const visit = (c) => {
  if (!c || shown.has(c)) return
  shown.add(c)
  for (const i of c.imports) visit(byName.get(i))
}
start.forEach(visit)

/** A module's group: the npm package (with its component folder for the UI kit) or the source folder. */
function group(id) {
  const m = id.match(/node_modules\/((?:@[^/]+\/)?[^/]+)\/(.*)$/)
  if (m) {
    const [, pkg, rest] = m
    if (pkg === 'ant-design-vue') {
      const part = rest.match(/^(?:es|lib)\/([^/]+)/)?.[1] ?? rest
      return `ant-design-vue/${part}`
    }
    return pkg
  }
  const s = id.replace(/\?.*$/, '').match(/\/src\/(.*)$/)
  return s ? `src/${s[1].replace(/\/[^/]*$/, '') || s[1]}` : id
}

const groups = new Map()
let plain = 0
let gzip = 0
for (const c of shown) {
  const cg = gzipSync(Buffer.from(c.code), { level: 9 }).length
  const total = Object.values(c.modules).reduce((n, code) => n + code.length, 0) || 1
  plain += c.code.length
  gzip += cg
  console.log(`${c.fileName.padEnd(44)} ${(c.code.length / 1024).toFixed(1).padStart(7)} kB  gzip -9 ${(cg / 1024).toFixed(1).padStart(6)} kB`)
  for (const [id, code] of Object.entries(c.modules)) {
    const g = group(id)
    const e = groups.get(g) ?? { plain: 0, gzip: 0, n: 0 }
    e.plain += code.length
    e.gzip += (cg * code.length) / total
    e.n++
    groups.set(g, e)
  }
}
console.log(`first screen: ${shown.size} chunks, ${(plain / 1024).toFixed(1)} kB minified, gzip -9 ${(gzip / 1024).toFixed(1)} kB`)
console.log('by package or folder (plain before minifying; gzip as its share of its chunk):')
for (const [g, e] of [...groups].sort((a, b) => b[1].gzip - a[1].gzip).slice(0, Number(process.env.TOP ?? 60)))
  console.log(`  ${g.padEnd(48)} ${String(e.n).padStart(4)} modules ${(e.plain / 1024).toFixed(1).padStart(7)} kB  gzip ~${(e.gzip / 1024).toFixed(1).padStart(6)} kB`)
