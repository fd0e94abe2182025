// What the browser benches share: the build to measure, Playwright's Chromium,
// child processes that die with the bench, a free TCP port, and the clicks
// that open one monitor from the start page.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

export const root = fileURLToPath(new URL('../..', import.meta.url))
export const build = process.env.CORVANE_BUILD_DIR ?? join(root, 'build')
export const { chromium } = createRequire(join(root, 'webapp/package.json'))('playwright-core')

const children = []
process.on('exit', () => children.forEach((c) => c.kill('SIGKILL')))

/** A child killed when the bench ends, whose stdout lines are kept with the time each came in. */
export function start(path, args, env = {}) {
  const child = spawn(path, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } })
  children.push(child)
  child.lines = []
  let partial = ''
  child.stdout.setEncoding('utf8')
  child.stdout.on('data', (d) => {
    const parts = (partial + d).split('\n')
    partial = parts.pop()
    const now = performance.now()
    for (const text of parts) child.lines.push({ text, now })
  })
  const seen = (text) => child.lines.some((l) => l.text.includes(text)) || partial.includes(text)
  child.waitFor = async (text) => {
    for (let i = 0; i < 400 && !seen(text); i++) await new Promise((r) => setTimeout(r, 25))
    if (!seen(text)) throw new Error(`${path}: no "${text}" in its output`)
  }
  return child
}

/** Ends a child started by `start` and waits until it is gone (a next server takes its ports). */
export async function stop(child) {
  const gone = new Promise((r) => child.once('exit', r))
  child.kill('SIGTERM')
  await gone
}

export async function freePort() {
  return new Promise((done) => {
    const s = createServer().listen(0, () => {
      const { port } = s.address()
      s.close(() => done(port))
    })
  })
}

/** From the start page: opens the LAN link, searches `ip` and opens its first screen. */
export async function openDevice(page, ip) {
  await page.getByRole('tab', { name: 'LAN' }).click()
  await page.locator('.port-view .ant-btn-block').click()
  await page.locator('.device-list__search input').fill(ip)
  await page.locator('.device-list__search input').press('Enter')
  await page.locator('.device-row__id', { hasText: ip }).click()
  await page.locator('.screen-box').first().waitFor()
}
