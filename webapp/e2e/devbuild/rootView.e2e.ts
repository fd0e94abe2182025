// The development build's extras around the main screen: the banner and page
// title, the sync switch that stops and restarts the periodic re-read, and the
// two floating buttons that open the "TSL UMD" and "MAC" dialogs.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim, type Received } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { DevPage } from './DevPage'

const READ = 0xfe
const SIM = { ip: '127.0.0.9', code: 2, id: 3 }

let server: RunningServer
let sim: Devsim
let browser: Browser
let context: BrowserContext | undefined
let errors: string[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start({ binary: 'corvane-dev' })
  sim = await Devsim.start(['--bind', SIM.ip, '--code', String(SIM.code), '--id', String(SIM.id)])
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

async function freshPage(width = 1920, height = 1080): Promise<{ main: MainPage; dev: DevPage }> {
  const opened = await newPage(browser, { width, height })
  context = opened.context
  errors = opened.errors
  const main = new MainPage(opened.page)
  await main.open(server.url)
  return { main, dev: new DevPage(opened.page) }
}

describe('development extras', () => {
  it.each([
    { name: 'full width', width: 1920, height: 1080 },
    { name: 'narrow', width: 1024, height: 768 },
  ])('banner, title, floating buttons and both dialogs at $name ($width px)', async ({ width, height }) => {
    const { main, dev } = await freshPage(width, height)
    await expect.poll(() => main.page.title()).toBe('Corvane-开发版')
    await expect.poll(() => dev.banner.textContent()).toContain('Development build')
    // Nothing to sync before a screen is selected.
    expect(await dev.syncSwitch.count()).toBe(0)
    for (const button of [dev.floatButton('TSL'), dev.floatButton('MAC'), main.exitButton]) {
      expect(await button.isVisible()).toBe(true)
    }
    // The banner sits above everything, across the whole width.
    const box = (await dev.banner.boundingBox())!
    expect(box.y).toBe(0)
    expect(Math.round(box.width)).toBe(width)
    await shot(main.page, `devbuild-root-${width}`)

    const umd = await dev.openDialog('TSL', 'TSL UMD')
    const versions = umd.locator('.umd-sender-view > .ant-tabs-nav').getByRole('tab')
    await expect.poll(() => versions.allTextContents()).toEqual(['V5.0', 'V3.1'])
    expect(await versions.first().getAttribute('aria-selected')).toBe('true')
    // The dialog takes 80% of the window's height.
    const umdBox = (await umd.locator('.ant-modal-content').boundingBox())!
    expect(Math.abs(umdBox.height - 0.8 * height)).toBeLessThan(0.02 * height)
    await shot(main.page, `devbuild-root-${width}-umd`)
    await umd.locator('.ant-modal-close').click()
    await umd.waitFor({ state: 'hidden' })

    const mac = await dev.openDialog('MAC', 'MAC')
    await expect.poll(() => mac.locator('h2').textContent()).toBe('Please connect to the device first')
    await shot(main.page, `devbuild-root-${width}-mac`)
  })
})

describe('sync switch', () => {
  it('shows once a screen is selected, and stops and restarts the periodic re-read', async () => {
    const { main, dev } = await freshPage()
    await main.connectLan()
    await main.searchIp(SIM.ip)
    await main.deviceRow(SIM.ip).waitFor({ timeout: 10_000 })
    await main.openDevice(SIM.ip)
    await dev.syncSwitch.waitFor()
    expect(await dev.syncSwitch.getAttribute('aria-checked')).toBe('true')
    await shot(main.page, 'devbuild-root-sync')

    // Opening the device reads screens 1 to 128 in turn; after that, left
    // alone, the page re-reads the current screen (1) about once a second.
    await sim.waitFor((r) => r.cmd === READ && r.screen === 128, 15_000)
    const heartbeat = (r: Received) => r.cmd === READ && r.screen === 1
    let from = sim.mark()
    await sim.waitFor(heartbeat, 10_000, from)
    await sim.waitFor(heartbeat, 10_000, sim.mark())

    // The switch spins while the re-read runs; moving the mouse onto it stops
    // the spinning, as an operator's hand does.
    await dev.syncSwitch.hover()
    await dev.syncSwitch.click()
    await expect.poll(() => dev.syncSwitch.getAttribute('aria-checked')).toBe('false')
    expect(await main.page.evaluate(() => localStorage.getItem('idleFlag'))).toBe('false')
    await main.page.mouse.move(5, 5)
    // A read already on its way may still land; after that the device hears none.
    await new Promise((r) => setTimeout(r, 500))
    from = sim.mark()
    await new Promise((r) => setTimeout(r, 4000))
    expect(sim.receivedCmd(READ, from)).toEqual([])
    expect(await dev.syncSwitch.locator('.ant-switch-loading-icon').count()).toBe(0)

    await dev.syncSwitch.hover()
    await dev.syncSwitch.click()
    await expect.poll(() => dev.syncSwitch.getAttribute('aria-checked')).toBe('true')
    await main.page.mouse.move(5, 5)
    from = sim.mark()
    await sim.waitFor(heartbeat, 10_000, from)
  })
})

describe('release build', () => {
  // Both servers need UDP port 19522, so the release one runs after the other stops.
  it('has none of the extras', async () => {
    await server.stop()
    server = await RunningServer.start({ binary: 'corvane' })
    const { main, dev } = await freshPage()
    await expect.poll(() => main.page.title()).toBe('Corvane')
    expect(await dev.banner.count()).toBe(0)
    expect(await dev.floatButton('TSL').count()).toBe(0)
    expect(await dev.floatButton('MAC').count()).toBe(0)
    expect(await main.exitButton.isVisible()).toBe(true)
  })
})
