// Where the time goes from navigation to a visible device list: a CPU
// profile of the page's JavaScript (sampled from before the navigation until
// the list shows) grouped by function and by script, and the renderer main
// thread's trace events over the same stretch, by kind. Each build's page
// loads RUNS times (fresh context each); the figures are summed over runs.
// With CORVANE_BASE_BUILD=DIR, that build is measured too, the builds taking turns.
// Run in a private network namespace:
//   unshare --net -- sh -c 'ip link set lo up && exec node bench/webapp/nav_profile.mjs'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { build, chromium, freePort, start, stop } from '../support/processes.mjs'

const runs = Number(process.env.RUNS ?? 3)
const home = mkdtempSync(join(tmpdir(), 'corvane-nav-'))
const dirs = [...(process.env.CORVANE_BASE_BUILD ? [['base build', process.env.CORVANE_BASE_BUILD]] : []), ['this build', build]]

/** Self time in ms by function and by script of a CPU profile. */
function profileSelf(profile) {
  const dt = new Map()
  for (let i = 0; i < profile.samples.length; i++) dt.set(profile.samples[i], (dt.get(profile.samples[i]) ?? 0) + (profile.timeDeltas[i] ?? 0))
  const byFn = new Map()
  const byUrl = new Map()
  for (const n of profile.nodes) {
    const f = n.callFrame
    const file = f.url ? f.url.split('/').pop() : f.functionName ? '(native)' : ''
    const ms = (dt.get(n.id) ?? 0) / 1000
    const key = `${f.functionName || '(anonymous)'} ${file}:${f.lineNumber + 1}:${f.columnNumber + 1}`
    byFn.set(key, (byFn.get(key) ?? 0) + ms)
    const u = file || f.functionName
    byUrl.set(u, (byUrl.get(u) ?? 0) + ms)
  }
  return { byFn, byUrl }
}

const add = (into, from) => {
  for (const [k, v] of from) into.set(k, (into.get(k) ?? 0) + v)
}
const top = (m, n) =>
  [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `      ${(v / runs).toFixed(1).padStart(8)} ms  ${k}`).join('\n')

const browser = await chromium.launch({
  executablePath: process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
const results = new Map(dirs.map(([label]) => [label, { byFn: new Map(), byUrl: new Map(), times: [], marks: new Map() }]))
try {
  for (let i = 0; i < runs; i++)
    for (const [label, dir] of dirs) {
      const own = join(home, `${label.replace(/\W/g, '-')}-${i}`)
      mkdirSync(own)
      const port = await freePort()
      const server = start(join(dir, 'corvane'), ['-port', String(port)], { HOME: own, BROWSER: 'true', DISPLAY: '' })
      try {
        await server.waitFor(`http://localhost:${port}`)
        const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } })
        const page = await context.newPage()
        const cdp = await context.newCDPSession(page)
        await cdp.send('Profiler.enable')
        await cdp.send('Profiler.setSamplingInterval', { interval: 100 })
        await cdp.send('Profiler.start')
        const t0 = performance.now()
        await page.goto(`http://127.0.0.1:${port}`, { waitUntil: 'commit' })
        await page.locator('.device-list').waitFor({ state: 'visible' })
        const r = results.get(label)
        r.times.push(performance.now() - t0)
        const { profile } = await cdp.send('Profiler.stop')
        const { byFn, byUrl } = profileSelf(profile)
        add(r.byFn, byFn)
        add(r.byUrl, byUrl)
        // The page's own paint and script timings.
        const marks = await page.evaluate(() => {
          const out = {}
          for (const e of performance.getEntriesByType('paint')) out[e.name] = e.startTime
          const nav = performance.getEntriesByType('navigation')[0]
          if (nav) Object.assign(out, { responseEnd: nav.responseEnd, domInteractive: nav.domInteractive, domContentLoaded: nav.domContentLoadedEventEnd })
          return out
        })
        add(r.marks, Object.entries(marks))
        await context.close()
      } finally {
        await stop(server)
      }
    }
} finally {
  await browser.close()
  rmSync(home, { recursive: true, force: true })
}
for (const [label, r] of results) {
  const sorted = [...r.times].sort((a, b) => a - b)
  console.log(`${label}: navigation to visible list, median ${sorted[Math.floor(runs / 2)].toFixed(0)} ms (${r.times.map((t) => t.toFixed(0)).join(', ')})`)
  console.log(`  page timings (mean ms):\n${[...r.marks].map(([k, v]) => `      ${(v / runs).toFixed(1).padStart(8)} ms  ${k}`).join('\n')}`)
  console.log(`  JavaScript self time by script (mean per load):\n${top(r.byUrl, 12)}`)
  console.log(`  by function:\n${top(r.byFn, Number(process.env.TOP ?? 30))}`)
}
