// Page-load figures of the embedded web app, served by the real server on
// loopback, beside the raw fetch of the same page's HTML as the baseline:
//   - transfer size of the modern entry script, plain and gzip -9
//   - time from navigation to a visible device list in headless Chromium
//   - time from navigation to a found device (connect over LAN, typed search)
//   - the scripts the page fetched until the device list showed, with their
//     size as sent and gzip -9 (no legacy script may be among them)
//   - Chromium's CPU time over 10 s of an idle page: the start page with no
//     screen chosen, and a monitor's first page, beside a blank page
// IDLE_ONLY=1 measures the idle pages alone, RUNS rounds of them, the builds
// taking turns, and prints the median of each with its range.
// With CORVANE_BASE_BUILD=DIR, a second build (another commit's build/) is
// measured in the same run, its page loads taken in turn with this build's
// (one server at a time: each holds the device ports), and printed beside it.
// Run through bench/webapp/run.sh (private network namespace).
import { chmodSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { gzipSync } from 'node:zlib'
import { build, chromium, freePort, openDevice, start, stop } from '../support/processes.mjs'

const runs = Number(process.env.RUNS ?? 7)
const idleOnly = process.env.IDLE_ONLY === '1'

// Marks this run's browser: other Chromium processes on the machine (another
// run, another user's tests) must not count.
const MARK = `--corvane-bench=${process.pid}`

/** CPU seconds used so far by this run's browser and each of its descendants, by pid. */
function chromiumCpu() {
  const parent = new Map()
  const used = new Map()
  let root = null
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      // Fields after the command's closing parenthesis: ppid is the 2nd, utime and stime the 12th and 13th.
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
      parent.set(pid, fields[1])
      used.set(pid, (Number(fields[11]) + Number(fields[12])) / 100)
      if (root === null && readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(MARK)) root = pid
    } catch {
      // The process ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid, n = 0; p && p !== '0' && n < 64; p = parent.get(p), n++) if (p === root) return true
    return false
  }
  return new Map([...used].filter(([pid]) => root !== null && ours(pid)))
}

/** Chromium's CPU seconds over `ms` of a page left alone (processes alive throughout). */
async function idleCpu(page, ms = 10_000) {
  const before = chromiumCpu()
  await page.waitForTimeout(ms)
  let used = 0
  for (const [pid, t] of chromiumCpu()) if (before.has(pid)) used += t - before.get(pid)
  return used
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms  (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, n=${xs.length})`

const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'))
mkdirSync(join(home, 'bin'))
writeFileSync(join(home, 'bin/xdg-open'), '#!/bin/sh\nexit 0\n')
chmodSync(join(home, 'bin/xdg-open'), 0o755)

/** One build to measure; the simulator is shared. */
async function build_(dir, label) {
  const own = join(home, label.replace(/\W/g, '-'))
  mkdirSync(own)
  return {
    label, dir, own, port: await freePort(), server: null, listTimes: [], foundTimes: [], htmlTimes: [], firstScreen: [],
    idle: { blank: [], start: [], device: [] },
  }
}

/** Starts a build's server. Only one runs at a time: each holds the device ports. */
async function up(b) {
  b.server = start(join(b.dir, 'corvane'), ['-port', String(b.port)], {
    HOME: b.own, BROWSER: 'true', DISPLAY: '', PATH: `${join(home, 'bin')}:${process.env.PATH}`,
  })
  await b.server.waitFor(`http://localhost:${b.port}`)
  b.base = `http://127.0.0.1:${b.port}`
}

async function down(b) {
  await stop(b.server)
  b.server = null
}

const sim = start(join(build, 'corvane-devsim'), ['--bind', '127.0.0.2', '--code', '2', '--id', '1', '--verbose'], {})
await sim.waitFor('"event":"ready"')
const builds = [await build_(build, 'this build')]
if (process.env.CORVANE_BASE_BUILD) builds.unshift(await build_(process.env.CORVANE_BASE_BUILD, 'base build'))

async function sizes(b) {
  const html = await (await fetch(`${b.base}/`)).text()
  const entry = html.match(/<script type="module"[^>]*src="([^"]+)"/)?.[1]
  if (!entry) throw new Error('no module entry in index.html')
  const js = Buffer.from(await (await fetch(b.base + entry)).arrayBuffer())
  const css = [...html.matchAll(/<link rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1])
  let cssBytes = 0
  let cssGzip = 0
  for (const href of css) {
    const c = Buffer.from(await (await fetch(b.base + href)).arrayBuffer())
    cssBytes += c.length
    cssGzip += gzipSync(c, { level: 9 }).length
  }
  Object.assign(b, { entry, js, css, cssBytes, cssGzip })
  // Baseline: the page's HTML alone, fetched raw.
  for (let i = 0; i < runs * 3; i++) {
    const t0 = performance.now()
    await (await fetch(`${b.base}/`)).text()
    b.htmlTimes.push(performance.now() - t0)
  }
}

async function load(browser, b, i) {
  // A fresh context each time: nothing cached, as on a first visit.
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } })
  const page = await context.newPage()
  const scripts = []
  page.on('response', (r) => {
    if (r.request().resourceType() === 'script') scripts.push(r)
  })
  const t0 = performance.now()
  await page.goto(b.base, { waitUntil: 'commit' })
  await page.locator('.device-list').waitFor({ state: 'visible' })
  b.listTimes.push(performance.now() - t0)
  if (i === 0) {
    const shown = [...scripts]
    b.firstScreen = await Promise.all(
      shown.map(async (r) => {
        const body = await r.body()
        const sent = Number((await r.allHeaders())['content-length'] ?? body.length)
        return { path: new URL(r.url()).pathname, size: body.length, sent, gzip: gzipSync(body, { level: 9 }).length }
      }),
    )
  }
  await page.getByRole('tab', { name: 'LAN' }).click()
  await page.locator('.port-view .ant-btn-block').click()
  await page.locator('.device-list__search input').fill('127.0.0.2')
  await page.locator('.device-list__search input').press('Enter')
  await page.locator('.device-row__id', { hasText: '127.0.0.2' }).waitFor()
  b.foundTimes.push(performance.now() - t0)
  await context.close()
}

// Idle pages: each settles for 3 s first, then is left alone for 10 s.
async function idlePages(browser, b) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } })
  const page = await context.newPage()
  await page.goto('about:blank')
  await page.waitForTimeout(3000)
  b.idle.blank.push(await idleCpu(page))
  await page.goto(b.base)
  await page.locator('.device-list').waitFor({ state: 'visible' })
  await page.waitForTimeout(3000)
  b.idle.start.push(await idleCpu(page))
  await openDevice(page, '127.0.0.2')
  await page.waitForTimeout(3000)
  b.idle.device.push(await idleCpu(page))
  await context.close()
}

const seconds = (xs) =>
  xs.length > 1
    ? `${median(xs).toFixed(2)} s  (min ${Math.min(...xs).toFixed(2)}, max ${Math.max(...xs).toFixed(2)}, n=${xs.length})`
    : `${xs[0].toFixed(2)} s`

function reportIdle(idle) {
  console.log('  Chromium CPU over 10 s of an idle page:')
  console.log(`    baseline: blank page                   ${seconds(idle.blank)}`)
  console.log(`    start page, no screen chosen           ${seconds(idle.start)}`)
  console.log(`    a monitor's first page (read each 1 s) ${seconds(idle.device)}`)
}

function report(b) {
  if (idleOnly) {
    console.log(`web app idle pages, ${b.label} (${b.dir}; loopback, headless Chromium)`)
    reportIdle(b.idle)
    return
  }
  const { entry, js, css, cssBytes, cssGzip, firstScreen, htmlTimes, listTimes, foundTimes, idle } = b
  const kB = (n) => `${(n / 1024).toFixed(1)} kB`
  console.log(`web app load, ${b.label} (${b.dir}; loopback, headless Chromium, fresh context per run)`)
  console.log(`  modern entry ${entry}: ${kB(js.length)}, gzip -9 ${kB(gzipSync(js, { level: 9 }).length)}`)
  console.log(`  stylesheets (${css.length}): ${kB(cssBytes)}, gzip -9 ${kB(cssGzip)}`)
  const sum = (key) => firstScreen.reduce((n, s) => n + s[key], 0)
  console.log(`  scripts fetched until the device list shows: ${firstScreen.length}, ${kB(sum('size'))}, ` +
    `gzip -9 ${kB(sum('gzip'))}, as sent ${kB(sum('sent'))}`)
  for (const s of [...firstScreen].sort((a, b) => b.size - a.size).slice(0, 6))
    console.log(`    ${s.path.padEnd(44)} ${kB(s.size).padStart(9)}  gzip -9 ${kB(s.gzip).padStart(8)}  sent ${kB(s.sent).padStart(8)}`)
  const legacy = firstScreen.filter((s) => /legacy/.test(s.path))
  console.log(`  legacy scripts fetched by this modern browser: ${legacy.length}`)
  console.log(`  baseline: raw HTML fetch of /            ${fmt(htmlTimes)}`)
  console.log(`  navigation to visible device list        ${fmt(listTimes)}`)
  console.log(`  navigation to a found device (connect, typed search)  ${fmt(foundTimes)}`)
  reportIdle(idle)
}

try {
  if (!idleOnly)
    for (const b of builds) {
      await up(b)
      await sizes(b)
      await down(b)
    }
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', MARK],
  })
  try {
    // The builds take turns, so that a busy spell of the machine falls on both.
    if (!idleOnly)
      for (let i = 0; i < runs; i++)
        for (const b of builds) {
          await up(b)
          await load(browser, b, i)
          await down(b)
        }
    for (let i = 0; i < (idleOnly ? runs : 1); i++)
      for (const b of builds) {
        await up(b)
        await idlePages(browser, b)
        await down(b)
      }
  } finally {
    await browser.close()
  }
  for (const b of builds) report(b)
} finally {
  sim.kill('SIGTERM')
  for (const b of builds) b.server?.kill('SIGTERM')
  rmSync(home, { recursive: true, force: true })
}
