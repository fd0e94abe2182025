// The periodic re-read of the open screen while the operator leaves the page
// alone, and the offline banner it raises when the device stops answering.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const READ = 0xfe
const IP = '127.0.0.6'
const simArgs = ['--bind', IP, '--code', '6', '--id', '2', '--screens', '1,2']

let server: RunningServer
let browser: Browser
let sim: Devsim
let context: BrowserContext | undefined
let errors: string[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  sim = await Devsim.start(simArgs)
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await sim?.stop()
  await server?.stop()
})

afterEach(async () => {
  await context?.close()
  context = undefined
  expect(errors).toEqual([])
})

/** Every request the page sent on its WebSocket, with the time it went out. */
let sent: Array<{ cmd: string; screenId?: number; at: number }> = []

/** A page with the simulated device open on its first screen, the mouse left alone. */
async function openedDevice(): Promise<MainPage> {
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  sent = []
  opened.page.on('websocket', (ws) =>
    ws.on('framesent', (frame) => {
      const req = JSON.parse(frame.payload.toString()) as { cmd: string; screenId?: number }
      sent.push({ ...req, at: Date.now() })
    }),
  )
  const main = new MainPage(opened.page)
  await main.open(server.url)
  await main.findOnLan(IP)
  const mark = sim.mark()
  await main.openDevice(IP)
  // Let the opening reads of all eight screen numbers finish first.
  await sim.waitFor((r) => r.cmd === READ && r.screen === 128, 20_000, mark)
  return main
}

const readsOfScreen1 = (from: number) => sim.received().slice(from).filter((r) => r.cmd === READ && r.screen === 1)

describe('offline banner', () => {
  it('appears once an idle page\'s re-reads go unanswered and goes away when the device answers again', async () => {
    const main = await openedDevice()

    // Answered re-reads keep the banner away.
    const idle = sim.mark()
    await poll(() => readsOfScreen1(idle).length, 15_000).toBeGreaterThanOrEqual(6)
    expect(await main.offlineBanner.count()).toBe(0)

    await sim.stop()
    const stopped = Date.now()
    await main.offlineBanner.waitFor({ timeout: 20_000 })
    expect(await main.offlineBanner.textContent()).toContain('Device Offline')
    // Not before five re-reads went unanswered.
    expect(sent.filter((r) => r.cmd === 'read' && r.at > stopped).length).toBeGreaterThanOrEqual(5)
    await shot(main.page, 'main-offline-banner')

    sim = await sim.restart()
    await main.offlineBanner.waitFor({ state: 'detached', timeout: 15_000 })
    // The device is still open, its screens and menu in place.
    expect(await main.screens.count()).toBe(2)
    expect(await main.menuEntries.count()).toBe(6)
  })

  it('keeps re-reading while the operator moves the mouse, so a gone device raises the banner even then', async () => {
    const main = await openedDevice()
    await sim.stop()
    const stopped = Date.now()
    // An operator busy on the page still learns that the monitor went away.
    let x = 100
    while ((await main.offlineBanner.count()) === 0 && Date.now() < stopped + 20_000) {
      x = x === 100 ? 300 : 100
      await main.page.mouse.move(x, 200)
      await main.page.waitForTimeout(150)
    }
    expect(await main.offlineBanner.count()).toBe(1)
    expect(sent.filter((r) => r.cmd === 'read' && r.at > stopped).length).toBeGreaterThanOrEqual(5)
    sim = await sim.restart()
    await main.offlineBanner.waitFor({ state: 'detached', timeout: 15_000 })
  })

  it('re-reads the screen that is current, not the first one', async () => {
    const main = await openedDevice()
    await main.screen(2).click()
    await poll(() => main.currentScreen.getAttribute('data-screen')).toBe('2')
    const mark = sim.mark()
    await poll(() => sim.received().slice(mark).filter((r) => r.cmd === READ && r.screen === 2).length, 15_000)
      .toBeGreaterThanOrEqual(3)
    expect(readsOfScreen1(mark)).toEqual([])
  })
})
