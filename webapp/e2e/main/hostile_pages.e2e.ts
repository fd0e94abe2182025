// Pages of other machines against GET /exit, in a real browser. A page on a
// LAN-like address and one on a public-like address (both added to this
// namespace's loopback) try what needs no permission: navigating to /exit,
// a 302 redirect to it, hidden frames over a range of ports and images,
// aimed at Corvane through 0.0.0.0, its LAN-like address and loopback. A
// browser sends neither Origin nor Sec-Fetch-Site on most of these. Corvane
// refuses them all and keeps running; its own page's exit button still
// stops it, and so does curl.
import { execFileSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { requireIsolation } from '../support/isolation'
import { RunningServer, freePort } from '../support/server'
import { MainPage } from '../pages/MainPage'

const LAN = '10.9.9.1'
const PUBLIC = '203.0.113.7'

let server: RunningServer
let browser: Browser
let context: BrowserContext | undefined
let errors: string[] = []
const attackers: Server[] = []
const pages: Record<string, string> = {}

/** The attacker's pages, each aimed at the `target` in its query. */
function attackerHandler(req: import('node:http').IncomingMessage, res: import('node:http').ServerResponse) {
  const url = new URL(req.url ?? '/', 'http://x')
  const target = url.searchParams.get('target') ?? ''
  if (!target) {
    res.writeHead(404)
    res.end()
    return
  }
  if (url.pathname === '/redirect') {
    res.writeHead(302, { Location: `${target}/exit` })
    res.end()
    return
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
  if (url.pathname === '/navigate') {
    res.end(`<!doctype html><title>navigate</title><script>location.href = ${JSON.stringify(target + '/exit')}</script>`)
    return
  }
  // Frames and images over the ports around Corvane's, as a page that
  // searches for it would.
  const port = Number(new URL(target).port)
  const base = target.replace(/:\d+$/, '')
  const tags: string[] = []
  for (let p = port - 5; p <= port + 5; p++) {
    tags.push(`<iframe style="display:none" src="${base}:${p}/exit"></iframe>`)
    tags.push(`<img style="display:none" src="${base}:${p}/exit?img">`)
  }
  res.end(`<!doctype html><title>frames</title>${tags.join('')}`)
}

/** Corvane's log file (warnings and worse). */
function log(): string {
  const path = join(server.home, 'Corvane.DATA', 'log', 'Corvane.log')
  return existsSync(path) ? readFileSync(path, 'utf8') : ''
}

async function alive(): Promise<boolean> {
  if (!server.child.alive) return false
  try {
    return (await fetch(`${server.url}/version`)).ok
  } catch {
    return false
  }
}

async function freshPage(): Promise<Page> {
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  return opened.page
}

beforeAll(async () => {
  requireIsolation()
  // The other machines' addresses, on this namespace's own loopback.
  for (const address of [LAN, PUBLIC]) execFileSync('ip', ['addr', 'add', `${address}/32`, 'dev', 'lo'])
  server = await RunningServer.start()
  for (const [name, address] of [
    ['lan', LAN],
    ['public', PUBLIC],
  ]) {
    const port = await freePort()
    const attacker = createServer(attackerHandler)
    await new Promise<void>((resolve) => attacker.listen(port, address, resolve))
    attackers.push(attacker)
    pages[name] = `http://${address}:${port}`
  }
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  for (const a of attackers) await new Promise((resolve) => a.close(resolve))
  await server?.stop()
})

afterEach(async () => {
  await context?.close()
  context = undefined
  expect(errors).toEqual([])
})

const targets = () => [
  { via: '0.0.0.0', url: `http://0.0.0.0:${server.port}` },
  { via: 'the LAN address', url: `http://${LAN}:${server.port}` },
  { via: 'loopback', url: `http://127.0.0.1:${server.port}` },
]

describe.each([
  { page: 'LAN page', key: 'lan' },
  { page: 'public page', key: 'public' },
])('a $page', ({ page: pageName, key }) => {
  it.each([
    { kind: 'navigation', path: '/navigate' },
    { kind: '302 redirect', path: '/redirect' },
    { kind: 'hidden frames and images', path: '/frames' },
  ])('cannot stop Corvane by $kind', async ({ kind, path }) => {
    for (const target of targets()) {
      const page = await freshPage()
      const before = log().length
      await page.goto(`${pages[key]}${path}?target=${encodeURIComponent(target.url)}`).catch(() => {})
      // The page has done all it can: the navigation landed, or the frames loaded.
      await page.waitForLoadState('load').catch(() => {})
      await page.waitForTimeout(300)
      if (target.via === 'loopback' && path !== '/frames') {
        await shot(page, `hostile-${key}-${path.slice(1)}`)
      }
      expect(await alive(), `${pageName}, ${kind} through ${target.via}`).toBe(true)
      // Refused by Corvane itself, not held back by the browser (the log
      // takes a burst of refusals per source, enough for these). Chromium's
      // own protection of private networks may hold back a public page's
      // frames and images (always those aimed at 0.0.0.0).
      const blockedByBrowser = key === 'public' && path === '/frames'
      if (!blockedByBrowser) {
        expect(log().slice(before), `${pageName}, ${kind} through ${target.via}`).toContain('"Path": "/exit"')
      }
      await context?.close()
      context = undefined
    }
  })
})

describe('what may stop Corvane', () => {
  it('curl stops it', async () => {
    execFileSync('curl', ['-s', '--max-time', '5', `${server.url}/exit`])
    expect(await server.child.exited).toBe(0)
    server = await server.restart()
    expect(await alive()).toBe(true)
  })

  it("its own page's exit button stops it, also on the LAN address", async () => {
    const main = new MainPage(await freshPage())
    await main.open(`http://${LAN}:${server.port}`)
    await main.exitButton.click()
    await main.exitButton.click()
    expect(await server.child.exited).toBe(0)
    await main.page.getByText('Corvane has stopped').waitFor({ timeout: 10_000 })
    await shot(main.page, 'hostile-own-exit')
  })
})
