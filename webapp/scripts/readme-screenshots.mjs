// The README's pictures, from a real run: build/corvane and a simulated
// monitor started as the README says, a headless Chromium following its
// network steps. Run through script/screenshots, which gives it a private
// network namespace:
//   node scripts/readme-screenshots.mjs <output folder>
// Writes device-list.png and settings-page.png there. Ends everything it
// started, also on failure, and gives up after two minutes.
import { spawn } from 'node:child_process'
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { networkInterfaces, tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const repo = fileURLToPath(new URL('../..', import.meta.url))
const build = process.env.CORVANE_BUILD_DIR ?? join(repo, 'build')
const out = resolve(process.argv[2] ?? join(repo, 'docs'))
const SIM = '127.0.0.2'
const VIEWPORT = { width: 1600, height: 900 }

// The search broadcasts on every interface: only in a namespace of our own.
const outside = Object.values(networkInterfaces())
  .flat()
  .filter((a) => a && !a.internal && a.family === 'IPv4')
if (outside.length) {
  console.error('readme-screenshots: not in a private network namespace; run script/screenshots')
  process.exit(1)
}

const children = []
const home = mkdtempSync(join(tmpdir(), 'corvane-shots-home-'))
let browser

function start(path, args, env = process.env) {
  const child = spawn(path, args, { env, stdio: ['ignore', 'pipe', 'inherit'] })
  child.lines = []
  let partial = ''
  child.stdout.on('data', (d) => {
    const parts = (partial + d).split('\n')
    partial = parts.pop()
    child.lines.push(...parts)
  })
  children.push(child)
  return child
}

async function waitForLine(child, match, ms = 15_000) {
  const deadline = Date.now() + ms
  while (!child.lines.some(match)) {
    if (child.exitCode !== null) throw new Error(`${child.spawnargs[0]} ended early`)
    if (Date.now() > deadline) throw new Error(`${child.spawnargs[0]}: no such line in ${ms} ms`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer()
    srv.once('error', rej)
    srv.listen(0, () => {
      const { port } = srv.address()
      srv.close(() => res(port))
    })
  })
}

async function cleanUp() {
  await browser?.close().catch(() => {})
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL')
  rmSync(home, { recursive: true, force: true })
}

const giveUp = setTimeout(async () => {
  console.error('readme-screenshots: gave up after two minutes')
  await cleanUp()
  process.exit(1)
}, 120_000)
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    await cleanUp()
    process.exit(1)
  })
}

try {
  // The README's simulator, then Corvane; its browser opener is a no-op here.
  const sim = start(join(build, 'corvane-devsim'), ['--bind', SIM, '--code', '2', '--id', '1', '--screens', '1,2'])
  const fakeBin = join(home, '.fake-bin')
  mkdirSync(fakeBin, { recursive: true })
  writeFileSync(join(fakeBin, 'xdg-open'), '#!/bin/sh\nexit 0\n')
  chmodSync(join(fakeBin, 'xdg-open'), 0o755)
  const port = await freePort()
  const server = start(join(build, 'corvane'), ['-port', String(port)], {
    ...process.env,
    HOME: home,
    BROWSER: 'true',
    DISPLAY: '',
    PATH: `${fakeBin}:${process.env.PATH}`,
  })
  await waitForLine(server, (l) => l.includes(`http://localhost:${port}`))
  await new Promise((r) => setTimeout(r, 300))
  if (sim.exitCode !== null) throw new Error('the simulator ended early')

  browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  const page = await browser.newPage({ viewport: VIEWPORT, locale: 'en-US' })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`http://127.0.0.1:${port}`, { waitUntil: 'networkidle' })
  await page.locator('.lang-draw').waitFor()

  // Step 2: "Open" on the LAN tab; the broadcast finds nothing and says so.
  await page.locator('.port-view .ant-btn-block').click()
  await page.locator('.port-view .ant-card-head-title', { hasText: 'LAN' }).waitFor({ timeout: 20_000 })
  // Step 3: the typed address finds the simulator; it gets a label.
  const search = page.locator('.device-list__search input')
  await search.fill(SIM)
  await search.press('Enter')
  const row = page.locator('.device-row__id', { hasText: SIM })
  await row.waitFor({ timeout: 20_000 })
  await page.locator('.device-row').first().getByRole('button', { name: 'Set Label' }).click()
  const dialog = page.locator('.ant-modal').filter({ hasText: 'Set Label' })
  await dialog.locator('textarea').fill('Studio A, camera 1')
  await dialog.locator('.ant-btn-primary').click()
  await dialog.waitFor({ state: 'hidden' })
  // Let the messages of the steps above close before the picture.
  await page.locator('.ant-message-notice').first().waitFor({ state: 'detached', timeout: 15_000 }).catch(() => {})
  await page.waitForTimeout(500)
  mkdirSync(out, { recursive: true })
  await page.screenshot({ path: join(out, 'device-list.png') })

  // Step 4: the device opened on its Picture page, Brightness set to 60.
  await row.click()
  await page.locator('.screen-box').first().waitFor({ timeout: 20_000 })
  await page.locator('.menu-view__entry--active', { hasText: 'Picture' }).waitFor({ timeout: 20_000 })
  const brightness = page
    .locator('.operate-view__panel .ant-form-item')
    .filter({ has: page.locator('.ant-form-item-label').getByText('Brightness', { exact: true }) })
  await brightness.locator('.x-input-number__box--rest').click()
  const box = brightness.locator('.x-input-number input').first()
  await box.fill('60')
  await box.press('Enter')
  await page.mouse.move(VIEWPORT.width - 10, VIEWPORT.height / 2)
  await page.waitForTimeout(2500) // the idle re-read brings the monitor's own state back
  await page.screenshot({ path: join(out, 'settings-page.png') })

  if (errors.length) throw new Error(`the page reported errors:\n${errors.join('\n')}`)
  console.log(`readme-screenshots: wrote ${join(out, 'device-list.png')} and ${join(out, 'settings-page.png')}`)
} catch (e) {
  console.error(`readme-screenshots: ${e instanceof Error ? e.message : e}`)
  process.exitCode = 1
} finally {
  clearTimeout(giveUp)
  await cleanUp()
}
