// The serial transport against a simulated RS-422 bus on a pseudo-terminal:
// choosing the port and baud rate, the address sweep with its progress bar,
// and opening the devices found.
//
// The server lists ports through the system's serial-port registry, which
// knows nothing of pseudo-terminals. To choose the bus from the list as from
// any listed port, the tests add its path to the list the page receives; the
// server itself opens that path like any port. (Typing the name instead is
// what readme_paths.e2e.ts does.)
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const SEARCH = 0xff
const READ = 0xfe

let server: RunningServer
let browser: Browser
let sim: Devsim
let linkDir: string
let link: string
let context: BrowserContext | undefined
let errors: string[] = []

beforeAll(async () => {
  requireIsolation()
  linkDir = mkdtempSync(join(tmpdir(), 'corvane-e2e-bus-'))
  link = join(linkDir, 'ttyBUS0')
  server = await RunningServer.start()
  sim = await Devsim.start(['--pty', '--link', link, '--device', '3:2:1,2', '--device', '7:6'])
  browser = await launchBrowser()
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  await sim?.stop()
  await server?.stop()
  if (linkDir) rmSync(linkDir, { recursive: true, force: true })
})

/** Answers the page's port-list requests with the server's own list plus `extra`. */
async function offerPorts(page: Page, extra: string[]) {
  await page.route('**/comlist', async (route) => {
    const res = await route.fetch()
    const body = (await res.json()) as { data?: string[]; message: string }
    await route.fulfill({ response: res, json: { ...body, data: [...(body.data ?? []), ...extra] } })
  })
}

/** A new page on the RS422 tab; the previous test's page is closed, which ends its link. */
async function freshPage(extraPorts: string[]): Promise<MainPage> {
  await context?.close()
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  await offerPorts(opened.page, extraPorts)
  const main = new MainPage(opened.page)
  await main.open(server.url)
  await main.transportTab('RS422').click()
  return main
}

/** Watches the sweep's bar until it is gone; gives every percentage seen, in order. */
async function watchSweep(main: MainPage): Promise<number[]> {
  await main.searchProgress.waitFor({ timeout: 20_000 })
  const seen: number[] = []
  const deadline = Date.now() + 60_000
  for (;;) {
    const p = await main.searchPercent()
    if (p === null) break
    if (seen[seen.length - 1] !== p) seen.push(p)
    if (Date.now() > deadline) throw new Error(`the sweep did not end; seen ${seen.join(', ')}`)
    await main.page.waitForTimeout(100)
  }
  return seen
}

describe('serial transport', () => {
  // The sweep and the devices it finds, on one page, as an operator goes.
  let main: MainPage

  it('opens the chosen port at the chosen baud rate, sweeps 1 to 126 with a moving bar and lists both devices', async () => {
    main = await freshPage([link])
    await main.chooseComName(link)
    await main.baudRateSelect.click()
    await main.page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: '57600' }).click()
    const mark = sim.mark()
    await main.openButton.click()
    await poll(() => main.connectionTitle.textContent()).toBe(`${link} - 57600`)

    const percents = await watchSweep(main)
    // The bar moves forward in many steps over the sweep.
    expect(percents.length).toBeGreaterThanOrEqual(5)
    expect([...percents].sort((a, b) => a - b)).toEqual(percents)
    expect(percents[percents.length - 1]).toBeGreaterThanOrEqual(80)

    // Every address from 1 to 126 once, in order, on screen 0.
    const searches = sim.receivedCmd(SEARCH, mark)
    expect(searches.map((r) => r.id)).toEqual(Array.from({ length: 126 }, (_, i) => i + 1))
    expect(new Set(searches.map((r) => r.screen))).toEqual(new Set([0]))

    await poll(() => main.deviceColumnTitle.textContent()).toBe('RS ID')
    await poll(() => main.page.locator('.device-row__id').allTextContents().then((t) => t.map((s) => s.trim()))).toEqual(['3', '7'])
    await shot(main.page, 'main-rs422-found')
  })

  it.each([
    { id: 3, code: 2, screens: ['1', '2'] },
    { id: 7, code: 6, screens: ['1'] },
  ])('opens device $id on the bus: its screens answer and its settings show', async ({ id, code, screens }) => {
    const mark = sim.mark()
    await main.deviceRow(id).click()
    await sim.waitFor((r) => r.cmd === READ && r.id === id && r.screen === 128, 20_000, mark)
    await poll(() => main.screens.evaluateAll((els) => els.map((e) => e.getAttribute('data-screen')))).toEqual(screens)
    await poll(() => main.menuEntries.allTextContents()).toEqual(['Picture', 'Marker', 'Function', 'Source', 'Audio', 'UMD'])
    await poll(() => main.deviceName.textContent()).toBe(`DEVSIM ${code}-${id}`)
    await poll(() => main.inputSignal.textContent()).toBe('1920x1080p59.94')
    // From its first read on, only the chosen address is read: the screen left
    // behind may still have had its periodic read out when the row was clicked.
    const reads = sim.receivedCmd(READ, mark)
    const first = reads.findIndex((r) => r.id === id)
    expect(new Set(reads.slice(first).map((r) => r.id))).toEqual(new Set([id]))
    await shot(main.page, `main-rs422-device-${id}`)
    expect(errors).toEqual([])
  })

  it('releases the port on disconnect, so it opens again', async () => {
    await main.disconnectButton.click()
    await main.openButton.waitFor()
    expect(await main.page.locator('.device-row').count()).toBe(0)

    await main.openButton.click()
    await poll(() => main.connectionTitle.textContent()).toContain(link)
    await main.deviceRow(7).waitFor({ timeout: 60_000 })
    expect(errors).toEqual([])
  })

  it('shows the server\'s error and stays disconnected when the port cannot be opened', async () => {
    const missing = join(linkDir, 'no-such-port')
    const main = await freshPage([missing])
    await main.chooseComName(missing)
    await main.recordMessages()
    await main.openButton.click()
    await poll(() => main.messagesSeen()).toContain('Serial port not found')
    await main.openButton.waitFor()
    await poll(() => main.page.evaluate(() => document.querySelector('.ant-btn-loading'))).toBeNull()
    await shot(main.page, 'main-rs422-open-error')
  })
})
