// Other web sites against Corvane, in a real browser. A page of another local
// server (on another port, by another name of this computer or by the same one)
// tries what needs no permission at all: an image tag on GET /exit, a form and
// a fetch posting a label, and a WebSocket on /lan. A page whose name was made
// to point at this computer (DNS rebinding) tries the same from Corvane's own
// port. Corvane refuses all of it, keeps running with its labels unchanged,
// and its own page in the same browser goes on working.
import { existsSync, readFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { newPage, shot } from '../support/browser'
import { useEnvironment } from '../support/environment'
import { freePort } from '../support/server'
import { MainPage } from '../pages/MainPage'

const IP = '127.0.0.2'
const REBOUND = 'rebound.example'

const env = useEnvironment({
  sims: [['--bind', IP, '--code', '2', '--id', '1', '--screens', '1,2']],
  // The browser's name lookup answers 127.0.0.1 for the attacker's name, as a
  // rebinding DNS server would once the page is loaded.
  browserArgs: [`--host-resolver-rules=MAP ${REBOUND} 127.0.0.1`],
})

/** The attacker's page: every request it can make without asking, aimed at `target` (from its query). */
const attackPage = `<!doctype html>
<title>elsewhere</title>
<iframe name="sink"></iframe>
<script>
const target = new URLSearchParams(location.search).get('target')
const results = (window.results = {})
const img = new Image()
img.onload = () => (results.img = 'loaded')
img.onerror = () => (results.img = 'failed')
img.src = target + '/exit'
fetch(target + '/labels?key=10.0.0.8&value=Fetched', { method: 'POST', mode: 'no-cors' }).then(
  () => (results.fetch = 'sent'),
  () => (results.fetch = 'failed'),
)
const form = document.createElement('form')
form.method = 'post'
form.target = 'sink'
form.action = target + '/labels?key=10.0.0.9&value=Posted'
document.body.appendChild(form)
document.querySelector('iframe').onload = () => (results.form = 'answered')
form.submit()
const ws = new WebSocket(target.replace(/^http/, 'ws') + '/lan')
ws.onopen = () => (results.ws = 'open')
ws.onclose = () => (results.ws = results.ws ?? 'refused')
</script>`

let other: Server
let otherPort = 0
let context: BrowserContext | undefined
let errors: string[] = []

beforeAll(async () => {
  otherPort = await freePort()
  other = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
    res.end(attackPage)
  })
  await new Promise<void>((resolve) => other.listen(otherPort, resolve))
})

afterAll(async () => {
  await new Promise((resolve) => other?.close(resolve))
})

afterEach(async () => {
  await context?.close()
  context = undefined
  expect(errors).toEqual([])
})

async function freshPage(): Promise<Page> {
  const opened = await newPage(env.browser)
  context = opened.context
  errors = opened.errors
  return opened.page
}

async function storedLabels(): Promise<Record<string, string>> {
  const res = await fetch(`${env.server.url}/labels`)
  return ((await res.json()) as { data?: Record<string, string> }).data ?? {}
}

/** Corvane's log file (warnings and worse); it appears with the first of them. */
function log(): string {
  const path = join(env.server.home, 'Corvane.DATA', 'log', 'Corvane.log')
  return existsSync(path) ? readFileSync(path, 'utf8') : ''
}
const refusals = (text: string, path: string) =>
  text.split('\n').filter((l) => l.includes('\tWARN\t') && l.includes(`"Path": "${path}"`)).length

/** Corvane still answers, still runs, and holds no label an attacker sent. */
async function expectUntouched() {
  expect(env.server.child.alive).toBe(true)
  expect((await fetch(`${env.server.url}/version`)).ok).toBe(true)
  expect(await storedLabels()).toEqual({})
}

/** Opens the attacker's page at `pageOrigin`, aimed at Corvane at `target`, and waits for all it tried. */
async function attack(pageOrigin: string, target: string, name: string) {
  const page = await freshPage()
  const before = log()
  await page.goto(`${pageOrigin}/attack?target=${encodeURIComponent(target)}`)
  await page.waitForFunction(() => {
    const r = (window as unknown as { results: Record<string, string> }).results
    return r.img && r.fetch && r.form && r.ws
  })
  const results = await page.evaluate(() => (window as unknown as { results: Record<string, string> }).results)
  await shot(page, `cross-site-${name}`)
  // The socket never opened; the image got no picture.
  expect(results).toMatchObject({ img: 'failed', ws: 'refused' })
  await expectUntouched()
  // Every one of them reached Corvane and was refused there (not by the browser).
  const after = log().slice(before.length)
  expect(refusals(after, '/exit')).toBeGreaterThanOrEqual(1)
  expect(refusals(after, '/labels')).toBeGreaterThanOrEqual(2)
  expect(refusals(after, '/lan')).toBeGreaterThanOrEqual(1)
}

describe('pages of other sites', () => {
  it('a page of another local server by another name (cross-site) changes nothing', async () => {
    await attack(`http://localhost:${otherPort}`, env.server.url, 'other-name')
  })

  it('a page of another local server on another port of the same address (same-site) changes nothing', async () => {
    await attack(`http://127.0.0.1:${otherPort}`, env.server.url, 'other-port')
  })

  it('a page whose name was rebound to this computer gets nothing from Corvane', async () => {
    const page = await freshPage()
    const rebound = `http://${REBOUND}:${env.server.port}`
    const before = log()
    const res = await page.goto(`${rebound}/`)
    expect(res?.status()).toBe(403)
    expect(await page.locator('#app').count()).toBe(0)
    // Even on Corvane's own port the attacker's page may neither read, exit nor open a socket.
    const tried = await page.evaluate(async (base) => {
      const version = (await fetch(`${base}/version`)).status
      const exit = (await fetch(`${base}/exit`)).status
      const ws = await new Promise<string>((resolve) => {
        const socket = new WebSocket(`${base.replace(/^http/, 'ws')}/lan`)
        socket.onopen = () => resolve('open')
        socket.onclose = () => resolve('refused')
      })
      return { version, exit, ws }
    }, rebound)
    expect(tried).toEqual({ version: 403, exit: 403, ws: 'refused' })
    await expectUntouched()
    const after = log().slice(before.length)
    expect(after).toContain(`"Host": "${REBOUND}:${env.server.port}"`)
    // And the attacker's own server, aimed at the rebound name, fares no better.
    await context?.close()
    await attack(`http://${REBOUND}:${otherPort}`, rebound, 'rebound')
  })
})

describe("Corvane's own page in the same browser", () => {
  it('finds the simulated device over its WebSocket and saves a label', async () => {
    const main = new MainPage(await freshPage())
    await main.open(env.server.url)
    await main.findOnLan(IP)
    await main.setLabel(IP, 'Studio A')
    await expect.poll(storedLabels).toEqual({ [IP]: 'Studio A' })
    await shot(main.page, 'cross-site-own-page')
    expect(env.server.child.alive).toBe(true)
  })
})
