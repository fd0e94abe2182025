// Where Chromium's CPU goes on an idle page: a monitor's first page (a code 2
// simulator) left alone, or the start page with IDLE_PAGE=start.
//   - CPU seconds over 10 s per Chromium process type and thread, from /proc
//   - the renderer main thread's busy time over another 10 s, from a
//     performance trace, split into script, style, layout, paint and the rest
//     (self time of each trace event, so a layout forced by script counts as
//     layout)
//   - with PROFILE=1, the page's JavaScript functions by self time (CPU
//     profile, 10 s more)
// With CORVANE_BASE_BUILD=DIR, that build is measured first, then this one.
// Run in a private network namespace:
//   unshare --net -- sh -c 'ip link set lo up && exec node bench/webapp/idle_profile.mjs'
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { build, chromium, freePort, openDevice, start, stop } from '../support/processes.mjs'

const MARK = `--corvane-profile=${process.pid}`
const WINDOW_MS = Number(process.env.WINDOW_MS ?? 10_000)
const pageKind = process.env.IDLE_PAGE ?? 'device'
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 3000)

/** Every thread of this run's browser: process type, thread name, CPU seconds so far. */
function threads() {
  const out = new Map()
  const parent = new Map()
  const kind = new Map()
  let root = null
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
      parent.set(pid, fields[1])
      // A child process may rewrite its command line as one text with blanks.
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/)
      if (cmd.includes(MARK)) root = pid
      const type = cmd.find((a) => a.startsWith('--type='))?.slice(7) ?? 'browser'
      kind.set(pid, type === 'utility' ? `utility ${cmd.find((a) => a.startsWith('--utility-sub-type='))?.split('.').at(-1) ?? ''}` : type)
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid, n = 0; p && p !== '0' && n < 64; p = parent.get(p), n++) if (p === root) return true
    return false
  }
  for (const pid of kind.keys()) {
    if (root === null || !ours(pid)) continue
    let tids = []
    try {
      tids = readdirSync(`/proc/${pid}/task`)
    } catch {
      continue
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8')
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
        const f = stat.split(') ')[1].split(' ')
        out.set(`${pid}/${tid}`, { pid, type: kind.get(pid), name, cpu: (Number(f[11]) + Number(f[12])) / 100 })
      } catch {
        // Gone meanwhile.
      }
    }
  }
  return out
}

/** CPU seconds per process type and thread name over `ms`. */
async function cpuByThread(page, ms) {
  const before = threads()
  await page.waitForTimeout(ms)
  const after = threads()
  const byType = new Map()
  const byThread = new Map()
  for (const [key, t] of after) {
    const used = t.cpu - (before.get(key)?.cpu ?? t.cpu)
    byType.set(t.type, (byType.get(t.type) ?? 0) + used)
    const k = `${t.type}: ${t.name}`
    byThread.set(k, (byThread.get(k) ?? 0) + used)
  }
  return { byType, byThread }
}

// Trace event names by kind of work on the renderer main thread.
const KINDS = [
  ['script', /^(FunctionCall|EvaluateScript|v8\.|V8\.|TimerFire|EventDispatch|FireAnimationFrame|RunMicrotasks|MajorGC|MinorGC|BlinkGC|ThreadState|v8|ScheduleStyleRecalculation|XHR|ResourceReceivedData|ParseHTML|CompileScript|CompileCode|ProfileCall)/],
  ['style', /^(UpdateLayoutTree|RecalculateStyles|ParseAuthorStyleSheet|Document::updateStyle|StyleRecalc|InvalidateLayout|StyleInvalidatorInvalidationTracking)/],
  ['layout', /^(Layout|UpdateLayout|LocalFrameView::layout|IntersectionObserver|ResizeObserver|ComputeIntersections|UpdateLayerTree)/],
  ['paint', /^(Paint|PrePaint|Layerize|PaintImage|RasterTask|Decode|CompositeLayers|Commit|UpdateLayer|PaintArtifactCompositor|LocalFrameView::RunPaintLifecyclePhase|LocalFrameView::RunPrePaintLifecyclePhase)/],
]
const kindOf = (name) => KINDS.find(([, re]) => re.test(name))?.[0] ?? 'other'

/** Self time in ms of every complete event on the renderer main thread, by name and by kind. */
function summarise(trace) {
  const events = JSON.parse(trace.toString('utf8')).traceEvents ?? []
  const threadNames = new Map()
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threadNames.set(`${e.pid}/${e.tid}`, e.args.name)
  const main = [...threadNames].filter(([, n]) => n === 'CrRendererMain').map(([k]) => k)
  const perThread = new Map()
  for (const e of events) {
    const k = `${e.pid}/${e.tid}`
    if (!main.includes(k) || e.ph !== 'X' || !(e.dur > 0)) continue
    if (!perThread.has(k)) perThread.set(k, [])
    perThread.get(k).push(e)
  }
  const byName = new Map()
  const byKind = new Map()
  let busy = 0
  for (const list of perThread.values()) {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur)
    const stack = []
    const self = new Map()
    for (const e of list) {
      while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop()
      const top = stack.at(-1)
      if (top) self.set(top, (self.get(top) ?? top.dur) - Math.min(e.dur, top.ts + top.dur - e.ts))
      else busy += e.dur
      stack.push(e)
    }
    for (const e of list) {
      const ms = (self.get(e) ?? e.dur) / 1000
      byName.set(e.name, (byName.get(e.name) ?? 0) + ms)
      const kind = kindOf(e.name)
      byKind.set(kind, (byKind.get(kind) ?? 0) + ms)
    }
  }
  return { busy: busy / 1000, byName, byKind }
}

async function cpuProfile(page, ms) {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  await cdp.send('Profiler.start')
  await page.waitForTimeout(ms)
  const { profile } = await cdp.send('Profiler.stop')
  const dt = new Map()
  for (let i = 0; i < profile.samples.length; i++) dt.set(profile.samples[i], (dt.get(profile.samples[i]) ?? 0) + (profile.timeDeltas[i] ?? 0))
  const byFn = new Map()
  for (const n of profile.nodes) {
    const f = n.callFrame
    const where = f.url ? `${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}` : ''
    const key = `${f.functionName || '(anonymous)'} ${where}`
    byFn.set(key, (byFn.get(key) ?? 0) + (dt.get(n.id) ?? 0) / 1000)
  }
  await cdp.detach()
  return byFn
}

const top = (m, n, unit) =>
  [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `      ${v.toFixed(unit === 's' ? 3 : 1).padStart(8)} ${unit}  ${k}`).join('\n')

const home = mkdtempSync(join(tmpdir(), 'corvane-profile-'))
const sim = start(join(build, 'corvane-devsim'), ['--bind', '127.0.0.2', '--code', '2', '--id', '1', '--verbose'], {})
const dirs = [...(process.env.CORVANE_BASE_BUILD ? [['base build', process.env.CORVANE_BASE_BUILD]] : []), ['this build', build]]
const browser = await chromium.launch({
  executablePath: process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', MARK],
})
try {
  await sim.waitFor('"event":"ready"')
  for (const [label, dir] of dirs) {
    const own = join(home, label.replace(/\W/g, '-'))
    mkdirSync(own)
    const port = await freePort()
    const server = start(join(dir, 'corvane'), ['-port', String(port)], { HOME: own, BROWSER: 'true', DISPLAY: '' })
    try {
      await server.waitFor(`http://localhost:${port}`)
      const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } })
      const page = await context.newPage()
      if (pageKind !== 'blank') {
        await page.goto(`http://127.0.0.1:${port}`)
        await page.locator('.device-list').waitFor({ state: 'visible' })
      }
      if (pageKind === 'device') await openDevice(page, '127.0.0.2')
      await page.waitForTimeout(SETTLE_MS)
      const { byType, byThread } = await cpuByThread(page, WINDOW_MS)
      await browser.startTracing(page, {
        categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink', 'toplevel'],
      })
      await page.waitForTimeout(WINDOW_MS)
      const { busy, byName, byKind } = summarise(await browser.stopTracing())
      const total = [...byType.values()].reduce((a, b) => a + b, 0)
      console.log(`${label} (${dir}), ${pageKind} page left alone, ${WINDOW_MS / 1000} s windows`)
      console.log(`  CPU by process type (/proc), total ${total.toFixed(2)} s:\n${top(byType, 10, 's')}`)
      console.log(`  CPU by thread:\n${top(byThread, 12, 's')}`)
      console.log(`  renderer main thread busy (trace): ${busy.toFixed(1)} ms; self time by kind:\n${top(byKind, 6, 'ms')}`)
      console.log(`  self time by event:\n${top(byName, 20, 'ms')}`)
      if (process.env.PROFILE) console.log(`  JavaScript self time (CPU profile):\n${top(await cpuProfile(page, WINDOW_MS), 25, 'ms')}`)
      await context.close()
    } finally {
      await stop(server)
    }
  }
} finally {
  await browser.close()
  sim.kill('SIGTERM')
  rmSync(home, { recursive: true, force: true })
}
