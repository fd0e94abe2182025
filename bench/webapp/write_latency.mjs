// The time from an operator's change to the write that carries it, measured in
// headless Chromium against the real server and a simulated code 138 monitor:
// a radio button of "Display Rotate" is clicked, and the time runs from the
// click event to the page's WebSocket send of the "funcs" write. Changes come
// 0.4 to 2.9 s apart, so they meet the page's periodic reads at every phase.
//
// Several server builds can be compared in one run, each with its own page:
//   SERVERS="main=/path/to/corvane,branch=build/corvane" RUNS=25
// Run through bench/webapp/write_latency.sh (private network namespace).
import { chmodSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { build, chromium, freePort, openDevice, root, start, stop } from '../support/processes.mjs'

const runs = Number(process.env.RUNS ?? 25)
const servers = (process.env.SERVERS ?? `branch=${join(build, 'corvane')}`)
  .split(',')
  .map((s) => s.split('='))
  .map(([label, path]) => ({ label, path: resolve(root, path) }))

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const fmt = (xs) =>
  `median ${median(xs).toFixed(1)} ms  (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, n=${xs.length})`

// Noted in the page: each click's time and each WebSocket send with its command.
function instrument() {
  const w = window
  w.__clicks = []
  w.__sends = []
  window.addEventListener('click', (e) => w.__clicks.push(e.timeStamp), true)
  const send = WebSocket.prototype.send
  WebSocket.prototype.send = function (data) {
    const text = typeof data === 'string' ? data : new TextDecoder().decode(data)
    w.__sends.push({ t: performance.now(), cmd: JSON.parse(text).cmd })
    return send.call(this, data)
  }
}

const sim = start(join(build, 'corvane-devsim'), ['--bind', '127.0.0.2', '--code', '138', '--id', '1', '--verbose'], {})
await sim.waitFor('"event":"ready"')
const browser = await chromium.launch({
  executablePath: process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'))
try {
  for (const { label, path } of servers) {
    const own = join(home, label)
    mkdirSync(join(own, 'bin'), { recursive: true })
    writeFileSync(join(own, 'bin/xdg-open'), '#!/bin/sh\nexit 0\n')
    chmodSync(join(own, 'bin/xdg-open'), 0o755)
    const port = await freePort()
    const server = start(path, ['-port', String(port)], {
      HOME: own, BROWSER: 'true', DISPLAY: '', PATH: `${join(own, 'bin')}:${process.env.PATH}`,
    })
    await server.waitFor(`http://localhost:${port}`)

    const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } })
    await context.addInitScript(instrument)
    const page = await context.newPage()
    await page.goto(`http://127.0.0.1:${port}`)
    await openDevice(page, '127.0.0.2')
    await page.locator('.menu-view__entry', { hasText: 'Display' }).first().click()
    const row = page.locator('.operate-view__panel .ant-form-item').filter({ has: page.getByText('Display Rotate', { exact: true }) })
    const options = row.locator('.ant-radio-button-wrapper')
    await options.first().waitFor()
    await page.waitForTimeout(2000)

    const latencies = []
    for (let i = 0; i < runs; i++) {
      await page.waitForTimeout(400 + ((i * 997) % 2500))
      // Always an option other than the one shown: every click is a change.
      await row.locator('.ant-radio-button-wrapper:not(.ant-radio-button-wrapper-checked)').nth(i % 3).click()
      const took = await page
        .waitForFunction(() => {
          const w = window
          const click = w.__clicks.at(-1)
          const write = w.__sends.find((s) => s.cmd === 'funcs' && s.t >= click)
          return write ? write.t - click : false
        }, undefined, { timeout: 10_000, polling: 20 })
        .then((h) => h.jsonValue())
        .catch(async (e) => {
          const state = await page.evaluate(() => ({ clicks: window.__clicks.length, sends: window.__sends.slice(-5), reading: !!document.querySelector('.operate-view__reading') }))
          await page.screenshot({ path: '/tmp/corvane-bench-latency.png' })
          throw new Error(`${label}: no write after change ${i}: ${JSON.stringify(state)}`, { cause: e })
        })
      latencies.push(took)
    }
    console.log(`${label.padEnd(8)} change to write  ${fmt(latencies)}`)
    await context.close()
    // The next server takes the same UDP port.
    await stop(server)
  }
} finally {
  await browser.close()
  rmSync(home, { recursive: true, force: true })
}
