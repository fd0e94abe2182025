// Opening simulated monitors found over the LAN: one box per screen, the
// input signal and device name of the current screen, and the menu of the
// device's code. One page goes from device to device, as an operator does.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const READ = 0xfe

const devices = [
  { name: 'code 2', ip: '127.0.0.2', code: 2, id: 1, screens: [1, 2], entries: ['Picture', 'Marker', 'Function', 'Source', 'Audio', 'UMD'] },
  { name: 'code 138', ip: '127.0.0.4', code: 138, id: 9, screens: [1, 2, 3], entries: ['Picture', 'Function', 'Display'] },
  { name: 'code 135', ip: '127.0.0.3', code: 135, id: 4, screens: [1, 2], entries: ['Picture', 'Marker', 'Function', 'Source', 'Audio', 'UMD'] },
  { name: 'code 139', ip: '127.0.0.5', code: 139, id: 12, screens: [1], entries: ['Picture', 'Marker', 'Function', 'Waveform', 'Audio', 'Remote', 'System'] },
]

let server: RunningServer
let browser: Browser
const sims = new Map<string, Devsim>()
let context: BrowserContext
let errors: string[]
let main: MainPage

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  for (const d of devices) {
    sims.set(d.ip, await Devsim.start(['--bind', d.ip, '--code', String(d.code), '--id', String(d.id), '--screens', d.screens.join(',')]))
  }
  browser = await launchBrowser()
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  main = new MainPage(opened.page)
  await main.open(server.url)
  await main.connectLan()
  for (const d of devices) {
    await main.searchIp(d.ip)
    await main.deviceRow(d.ip).waitFor({ timeout: 20_000 })
  }
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  for (const sim of sims.values()) await sim.stop()
  await server?.stop()
  expect(errors).toEqual([])
})

/** Opens a device and waits until all eight screen numbers have been tried. */
async function open(ip: string) {
  const sim = sims.get(ip)!
  const mark = sim.mark()
  await main.deviceRow(ip).click()
  await sim.waitFor((r) => r.cmd === READ && r.screen === 128, 20_000, mark)
}

const screenNumbers = () => main.screens.evaluateAll((els) => els.map((e) => e.getAttribute('data-screen')))

describe('opening a device', () => {
  it.each(devices)('$name: one box per screen, the first current, and the menu of its code', async (d) => {
    await open(d.ip)
    // Only the simulated screens answer, so only they get a box, each with its ordinal.
    await poll(screenNumbers).toEqual(d.screens.map((n) => String(1 << (n - 1))))
    expect((await main.screens.locator('.ant-badge').allTextContents()).map((t) => t.trim())).toEqual(d.screens.map(String))
    await poll(() => main.currentScreen.getAttribute('data-screen')).toBe('1')
    await poll(() => main.menuEntries.allTextContents()).toEqual(d.entries)
    await poll(() => main.activeMenuEntry.textContent()).toBe('Picture')
    await poll(() => main.inputSignal.textContent()).toBe('1920x1080p59.94')
    await poll(() => main.deviceName.textContent()).toBe(`DEVSIM ${d.code}-${d.id}`)
    // The current device's row is marked.
    expect(await main.page.locator('.device-row--current .device-row__id').textContent()).toContain(d.ip)
    await shot(main.page, `main-open-${d.code}`)
  })

  it('reads a screen when its box is clicked, shows its signal and keeps the active entry', async () => {
    const d = devices[1]
    await open(d.ip)
    await poll(screenNumbers).toEqual(['1', '2', '4'])
    await main.menuEntry('Display').click()
    await poll(() => main.activeMenuEntry.textContent()).toBe('Display')

    const sim = sims.get(d.ip)!
    const mark = sim.mark()
    await main.screen(3).click()
    await sim.waitFor((r) => r.cmd === READ && r.screen === 4, 20_000, mark)
    await poll(() => main.currentScreen.getAttribute('data-screen')).toBe('4')
    await poll(() => main.inputSignal.textContent()).toBe('1920x1080i50')
    await poll(() => main.activeMenuEntry.textContent()).toBe('Display')
  })

  it('sends nothing when the row of the device already open is clicked again', async () => {
    const d = devices[0]
    await open(d.ip)
    const sim = sims.get(d.ip)!
    const mark = sim.mark()
    await main.deviceRow(d.ip).click()
    // A busy mouse holds back the idle re-read of the current screen, so any
    // read now would come from opening the device a second time.
    for (let i = 0; i < 8; i++) {
      await main.page.mouse.move(10 + (i % 2) * 50, 10)
      await main.page.waitForTimeout(150)
    }
    expect(sim.receivedCmd(READ, mark).filter((r) => r.screen !== 1)).toEqual([])
  })
})
