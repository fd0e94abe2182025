// Runs the browser tests: real server and simulator processes, headless
// Chromium. Must run as root in a private network namespace (script/test does
// that):
//   unshare --net sh -c 'ip link set lo up && node webapp/e2e/run.mjs [file filters]'
//
// Every test file gets a network namespace of its own (its own loopback and
// its own UDP ports 19522 and 19523), so files run side by side in
// CORVANE_E2E_LANES lanes (default 2). A file's output is printed whole when
// it ends, so lanes never interleave their lines. The longest files start
// first, by the durations of the last run kept in build/e2e-durations.json;
// a file that has none there (a clean clone has no build folder yet) takes
// its typical duration from e2e/durations.json, so that one long file never
// starts last and runs alone while the other lane idles.
import { spawn } from 'node:child_process'
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { networkInterfaces } from 'node:os'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

const shared = Object.values(networkInterfaces())
  .flat()
  .filter((a) => a && !a.internal && a.family === 'IPv4' && !a.address.startsWith('10.77.'))
if (shared.length) {
  console.error('browser tests: not in a private network namespace (found ' +
    shared.map((a) => a.address).join(', ') + '); run them through script/test')
  process.exit(1)
}

const webapp = fileURLToPath(new URL('..', import.meta.url))
const e2eDir = join(webapp, 'e2e')
const durationsFile = join(webapp, '..', 'build', 'e2e-durations.json')
const failuresFile = join(webapp, '..', 'build', 'e2e-failures.txt')
const typicalDurationsFile = join(e2eDir, 'durations.json')
const vitest = join(webapp, 'node_modules', 'vitest', 'vitest.mjs')
const lanes = Math.max(1, Number(process.env.CORVANE_E2E_LANES ?? 2) || 1)

function testFiles(dir) {
  const out = []
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) out.push(...testFiles(path))
    else if (entry.name.endsWith('.e2e.ts')) out.push(relative(webapp, path))
  }
  return out
}

function readDurations(file) {
  try {
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {}
  } catch {
    return {}
  }
}

const filters = process.argv.slice(2)
const previous = readDurations(durationsFile)
const typical = readDurations(typicalDurationsFile)
// Seconds; for a file known to neither list (a new one), its size stands in.
const weight = (file) => previous[file] ?? typical[file] ?? readFileSync(join(webapp, file)).length / 100
const queue = testFiles(e2eDir)
  .filter((f) => filters.length === 0 || filters.some((flt) => f.includes(flt)))
  .sort((a, b) => weight(b) - weight(a))
if (queue.length === 0) {
  console.error('browser tests: no test file matches ' + filters.join(' '))
  process.exit(1)
}

/** Runs one file in a network namespace of its own; resolves with its result and output. */
function runFile(file) {
  const started = Date.now()
  return new Promise((resolve) => {
    const child = spawn('unshare', ['--net', '--', 'sh', '-c',
      'ip link set lo up && exec "$0" "$@"',
      process.execPath, vitest, 'run', '--config', 'e2e/vitest.config.ts', '--color=false', file], {
      cwd: webapp,
      env: { ...process.env, NO_COLOR: '1', FORCE_COLOR: '0' },
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    const chunks = []
    child.stdout.on('data', (d) => chunks.push(d))
    child.stderr.on('data', (d) => chunks.push(d))
    child.on('close', (code, signal) => {
      // eslint-disable-next-line no-control-regex
      const output = Buffer.concat(chunks).toString().replace(/\x1b\[[0-9;]*m/g, '')
      resolve({ file, ok: code === 0, code: code ?? signal, output, seconds: (Date.now() - started) / 1000 })
    })
  })
}

const results = []
async function lane() {
  for (let file = queue.shift(); file; file = queue.shift()) {
    const result = await runFile(file)
    results.push(result)
    process.stdout.write(`---- ${file} (${result.seconds.toFixed(1)} s, ${result.ok ? 'ok' : 'FAILED'})\n${result.output}\n`)
  }
}

const started = Date.now()
await Promise.all(Array.from({ length: Math.min(lanes, queue.length) }, lane))

// Counts from each file's summary line ("Tests  12 passed | 1 failed (13)").
let passed = 0
let failed = 0
for (const r of results) {
  const line = r.output.split('\n').find((l) => /^\s*Tests\s/.test(l)) ?? ''
  passed += Number(/(\d+) passed/.exec(line)?.[1] ?? 0)
  failed += Number(/(\d+) failed/.exec(line)?.[1] ?? 0)
  if (!r.ok && !/(\d+) failed/.test(line)) failed += 1
}
const durations = { ...previous }
for (const r of results) durations[r.file] = Math.round(r.seconds)
try {
  writeFileSync(durationsFile, JSON.stringify(durations, null, 2) + '\n')
} catch {
  // No build folder: the next run orders files by size again.
}
const bad = results.filter((r) => !r.ok)
console.log(`browser tests: ${results.length} files in ${((Date.now() - started) / 1000).toFixed(0)} s, ${lanes} lanes`)
for (const r of bad) console.log(`  FAILED ${r.file} (exit ${r.code})`)
console.log(`${passed} passed, ${failed} failed`)
// The failed tests by name, for script/test to repeat after its summary: a
// log that keeps only its last lines still says what failed.
const failures = bad.flatMap((r) => {
  const tests = r.output.split('\n').filter((l) => /^\s*FAIL\s/.test(l)).map((l) => '  ' + l.trim())
  return tests.length ? tests : [`  FAIL ${r.file} (exit ${r.code})`]
})
try {
  writeFileSync(failuresFile, failures.map((l) => l + '\n').join(''))
} catch {
  // No build folder: the lines above are all there is.
}
process.exit(bad.length ? 1 : 0)
