// How long a paste and a preset apply from the browser take onto 10, 50 and
// 100 code 2 monitors of one screen each, all answered by one simulator
// process (`corvane-devsim --fleet`). A paste's time runs from the click on
// "Paste" to the last request of the paste that a target receives (its last
// write); a preset apply's from the click on the drawer's "Apply" to the
// last read back a target receives, as the simulator's lines come in. Every
// target must have received its six writes (and for the preset its read
// before and its read back, and read back as the preset), or the run fails.
//
// Web apps compared in one run, each served by the same server:
//   APPS="main=/path/to/old/webapp/dist,branch=" (empty path: the server's own)
// LIMITS=16,32,64,100 adds, for each number, this web app built with that
// many monitors in flight over the LAN (under build/fleet-limit-N).
// Run through bench/fleet/run.sh (private network namespace).
import { spawnSync } from 'node:child_process'
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, resolve } from 'node:path'
import { build, chromium, freePort, root, start, stop } from '../support/processes.mjs'

const sizes = (process.env.SIZES ?? '10,50,100').split(',').map(Number)
const apps = (process.env.APPS ?? 'branch=')
  .split(',')
  .map((s) => s.split('='))
  .filter(([label]) => label)
  .map(([label, dist]) => ({ label, dist: dist ? resolve(root, dist) : '' }))
for (const limit of (process.env.LIMITS ?? '').split(',').filter(Boolean)) {
  const dist = join(build, `fleet-limit-${limit}`)
  console.log(`building the web app with ${limit} monitors in flight`)
  const made = spawnSync('npx', ['vite', 'build'], {
    cwd: join(root, 'webapp'),
    env: { ...process.env, CORVANE_FLEET_LIMIT: limit, CORVANE_OUT_DIR: dist },
    stdio: ['ignore', 'ignore', 'inherit'],
  })
  if (made.status !== 0) throw new Error(`the build with ${limit} in flight failed`)
  apps.push({ label: `limit ${limit}`, dist })
}

const SOURCE_IP = '127.0.0.2'
const FIRST = 100 // the fleet is 127.0.1.100 and up: three digits, none the start of another
const fleetIps = Array.from({ length: Math.max(...sizes) }, (_, i) => `127.0.1.${FIRST + i}`)
// Command bytes of the device frame.
const READ = 0xfe
const WRITES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05]

/** The requests the fleet received from line `from` on: { ip, cmd, now }. */
function received(sim, from) {
  return sim.lines
    .slice(from)
    .filter((l) => l.text.includes('"event":"recv"'))
    .map((l) => {
      const r = JSON.parse(l.text)
      return { ip: r.at.split(':')[0], cmd: r.cmd, now: l.now }
    })
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json', '.ico': 'image/x-icon', '.woff2': 'font/woff2' }

/** Serves the page and its files from `dist` instead of the server's own app. */
async function serveFrom(context, dist) {
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url())
    const file = url.pathname === '/' ? join(dist, 'index.html') : join(dist, url.pathname)
    if (route.request().method() !== 'GET' || !file.startsWith(dist) || !existsSync(file) || url.pathname.endsWith('/') && url.pathname !== '/')
      return route.continue()
    await route.fulfill({ body: readFileSync(file), contentType: TYPES[extname(file)] ?? 'application/octet-stream' })
  })
}

/**
 * Where a run's time went, from the requests the targets received: the
 * median and the slowest target's ms from the click to its first request,
 * from its read to its first write (the read's answer and the keeping for
 * undo), over its writes, and from its last write to its read back.
 */
function breakdown(got, targets, clicked) {
  const steps = { start: [], keep: [], writes: [], readBack: [] }
  for (const ip of targets) {
    const own = got.filter((r) => r.ip === ip)
    const writes = own.filter((r) => WRITES.includes(r.cmd))
    const read = own.filter((r) => r.cmd === READ && (!writes.length || r.now < writes[0].now)).at(-1)
    if (!own.length || !writes.length || !read) continue
    steps.start.push(own[0].now - clicked)
    steps.keep.push(writes[0].now - read.now)
    steps.writes.push(writes.at(-1).now - writes[0].now)
    const back = own.find((r) => r.cmd === READ && r.now > writes.at(-1).now)
    if (back) steps.readBack.push(back.now - writes.at(-1).now)
  }
  const ms = (v) => `${Math.round(v)}`
  return Object.entries(steps)
    .filter(([, v]) => v.length)
    .map(([k, v]) => {
      v.sort((a, b) => a - b)
      return `${k} ${ms(v[Math.floor(v.length / 2)])}/${ms(v.at(-1))}`
    })
    .join(', ')
}

let presetsMade = 0

/**
 * Applies a preset of the open monitor's screen onto the monitors ticked in
 * copy mode, through the preset drawer; the time in ms from the click on
 * "Apply" to the last read back a target receives.
 */
async function presetOnce(page, sim, targets) {
  const size = targets.length
  const name = `Bench ${++presetsMade}`
  await page.locator('.preset-library__open').click()
  const drawer = page.locator('.ant-drawer-content:visible')
  await drawer.getByRole('textbox', { name: 'Preset name' }).fill(name)
  await drawer.getByRole('button', { name: 'Save as preset' }).click()
  const row = drawer.locator(`.preset-row[data-preset="${name}"]`)
  await row.waitFor({ timeout: 10_000 })
  await row.getByRole('button', { name: 'Apply' }).click()
  const apply = drawer.locator('.preset-apply')
  await apply.getByText(`Selected devices (${size})`).click()
  const from = sim.lines.length
  const clicked = performance.now()
  await apply.getByRole('button', { name: 'Apply' }).click()
  // Done when every screen has its outcome and Stop has gone.
  const tags = apply.locator('.preset-apply__target .ant-tag')
  const deadline = Date.now() + 900_000
  for (;;) {
    const told = await tags.allTextContents()
    const running = await apply.locator('.preset-results__running').count()
    if (told.length === size && !running && !told.includes('Waiting')) {
      const wrong = told.filter((t) => t !== 'Reads back as the preset')
      if (wrong.length) throw new Error(`preset outcomes: ${[...new Set(wrong)].join(', ')}`)
      break
    }
    if (Date.now() > deadline) throw new Error(`preset: ${told.length} outcomes of ${size}`)
    await page.waitForTimeout(50)
  }
  const got = received(sim, from)
  for (const ip of targets) {
    const own = got.filter((r) => r.ip === ip).map((r) => r.cmd)
    const writes = own.filter((c) => WRITES.includes(c)).length
    if (writes !== 6 || own[0] !== READ || own.at(-1) !== READ) throw new Error(`${ip} received ${own.join(' ')} for the preset`)
  }
  const last = got.filter((r) => targets.includes(r.ip) && r.cmd === READ).at(-1)
  console.log(`  preset onto ${size}, ms median/slowest: ${breakdown(got, targets, clicked)}`)
  await drawer.locator('.ant-drawer-close').click()
  await drawer.waitFor({ state: 'hidden' })
  return last.now - clicked
}

/** One paste onto the first `size` monitors of the fleet, then a preset apply onto them; the times in ms. */
async function pasteOnce(browser, url, dist, sim, size) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } })
  if (dist) await serveFrom(context, dist)
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()))
  try {
    await page.goto(url)
    await page.getByRole('tab', { name: 'LAN' }).click()
    await page.locator('.port-view .ant-btn-block').click()
    const search = page.locator('.device-list__search input')
    await search.fill(SOURCE_IP)
    await search.press('Enter')
    await page.locator('.device-row__id', { hasText: SOURCE_IP }).click()
    await page.locator('.screen-box').first().waitFor({ timeout: 20_000 })
    const targets = fleetIps.slice(0, size)
    const searched = sim.lines.length
    for (const ip of targets) {
      await search.fill(ip)
      await search.press('Enter')
    }
    for (let i = 0; i < 400 && new Set(received(sim, searched).map((r) => r.ip)).size < size; i++) await page.waitForTimeout(25)
    await page.waitForTimeout(1000)

    // Copy mode, then every target row, page by page.
    await page.locator('.device-list__copy button').nth(0).click()
    let ticked = 0
    for (;;) {
      for (const row of await page.locator('.device-row__id').all()) {
        const ip = (await row.textContent()).trim().split(/\s/)[0]
        if (targets.includes(ip)) {
          await row.click()
          ticked++
        }
      }
      const next = page.locator('.ant-pagination-next')
      if (!(await next.count()) || (await next.getAttribute('aria-disabled')) === 'true') break
      await next.click()
    }
    if (ticked !== size) throw new Error(`ticked ${ticked} rows, not ${size}`)

    const from = sim.lines.length
    const clicked = performance.now()
    await page.locator('.device-list__copy button').nth(1).click()
    // Done when every target has its six writes and the button stops spinning.
    const deadline = Date.now() + 600_000
    for (;;) {
      const writes = received(sim, from).filter((r) => WRITES.includes(r.cmd))
      const busy = (await page.locator('.device-list__copy button').nth(1).getAttribute('class')).includes('ant-btn-loading')
      if (writes.length >= 6 * size && !busy) break
      if (Date.now() > deadline) throw new Error(`${writes.length} writes of ${6 * size}`)
      await page.waitForTimeout(50)
    }
    const got = received(sim, from)
    for (const ip of targets) {
      const own = got.filter((r) => r.ip === ip && WRITES.includes(r.cmd))
      if (own.length !== 6) throw new Error(`${ip} received ${own.length} writes, not 6`)
    }
    const last = got.filter((r) => targets.includes(r.ip) && (r.cmd === READ || WRITES.includes(r.cmd))).at(-1)
    const paste = last.now - clicked
    console.log(`  paste onto ${size}, ms median/slowest: ${breakdown(got, targets, clicked)}`)
    const preset = await presetOnce(page, sim, targets)
    return { paste, preset }
  } catch (e) {
    await page.screenshot({ path: '/tmp/corvane-bench-fleet.png' }).catch(() => {})
    throw new Error(`paste and preset onto ${size}: ${e.message}; page errors: ${errors.join(' | ')}`)
  } finally {
    await context.close()
  }
}

const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'))
mkdirSync(join(home, 'bin'), { recursive: true })
writeFileSync(join(home, 'bin/xdg-open'), '#!/bin/sh\nexit 0\n')
chmodSync(join(home, 'bin/xdg-open'), 0o755)
const port = await freePort()
const server = start(join(build, 'corvane'), ['-port', String(port)], {
  HOME: home, BROWSER: 'true', DISPLAY: '', PATH: `${join(home, 'bin')}:${process.env.PATH}`,
})
await server.waitFor(`http://localhost:${port}`)
const source = start(join(build, 'corvane-devsim'), ['--bind', SOURCE_IP, '--code', '2', '--id', '1', '--verbose'])
await source.waitFor('"event":"ready"')
const sim = start(join(build, 'corvane-devsim'), ['--fleet', `${fleetIps[0]}-${fleetIps.at(-1)}`, '--code', '2', '--id', '10', '--verbose'])
await sim.waitFor('"event":"ready"')
const browser = await chromium.launch({
  executablePath: process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    // A page answered by the bench counts as from the internet, which may not open the server's loopback socket.
    '--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights'],
})
try {
  const table = {}
  for (const { label, dist } of apps) {
    for (const size of sizes) {
      const ms = await pasteOnce(browser, `http://127.0.0.1:${port}`, dist, sim, size)
      ;(table[size] ??= {})[label] = ms
      console.log(`${label.padEnd(10)} onto ${String(size).padStart(3)} monitors  paste ${(ms.paste / 1000).toFixed(2)} s  preset ${(ms.preset / 1000).toFixed(2)} s`)
    }
  }
  const s = (ms) => `${(ms / 1000).toFixed(2)} s`
  console.log(`\nmonitors  ${apps.map((a) => `${a.label} paste`.padStart(18) + `${a.label} preset`.padStart(18)).join('')}`)
  for (const size of sizes) {
    console.log(`${String(size).padStart(8)}  ${apps.map((a) => s(table[size][a.label].paste).padStart(18) + s(table[size][a.label].preset).padStart(18)).join('')}`)
  }
} finally {
  await browser.close()
  // Their output pipes would keep the bench waiting after its last line.
  for (const child of [sim, source, server]) await stop(child)
  rmSync(home, { recursive: true, force: true })
}
