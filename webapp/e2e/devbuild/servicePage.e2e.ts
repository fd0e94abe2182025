// The development build's service page against a simulated monitor: the MAC
// it shows is the device's, a written MAC goes out as the exact six bytes and
// comes back on every screen, and a malformed one is never sent.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext, Locator } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { DevPage } from './DevPage'

const FPGA_ID = 0xf0
const WRITE_MAC = 0xf1
const READ_MAC = 0xf2

const SIM = { ip: '127.0.0.8', code: 2, id: 1, screens: [1, 2] }
// A fresh simulated device of code 2 at address 1 reports this address.
const FIRST_MAC = '02:43:56:02:00:01'

let server: RunningServer
let sim: Devsim
let browser: Browser
let context: BrowserContext | undefined
let errors: string[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start({ binary: 'corvane-dev' })
  sim = await Devsim.start(['--bind', SIM.ip, '--code', String(SIM.code), '--id', String(SIM.id), '--screens', SIM.screens.join(',')])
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

interface Opened {
  main: MainPage
  dev: DevPage
}

/** A fresh page connected on the LAN with the simulated device open on `screen`. */
async function openDevice(screen = 1): Promise<Opened> {
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  const main = new MainPage(opened.page)
  await main.open(server.url)
  await main.connectLan()
  await main.searchIp(SIM.ip)
  await main.deviceRow(SIM.ip).waitFor({ timeout: 10_000 })
  await main.openDevice(SIM.ip)
  await main.screen(screen).click()
  await main.screen(screen).and(main.currentScreen).waitFor()
  return { main, dev: new DevPage(opened.page) }
}

class ServiceDialog {
  constructor(readonly dialog: Locator) {}

  get shownMac(): Locator {
    return this.dialog.locator('.service-view__mac')
  }

  get boxes(): Locator {
    return this.dialog.locator('.mac-input input')
  }

  /** Empties the boxes, then types hexadecimal digits as an operator does, from the first box on. */
  async typeMac(digits: string) {
    for (const box of await this.boxes.all()) await box.fill('')
    await this.boxes.first().click()
    await this.boxes.first().page().keyboard.type(digits)
  }

  async boxTexts(): Promise<string[]> {
    return this.boxes.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))
  }

  /** Clicks "Write MAC" once it has stopped spinning from the last write: a spinning button takes no click. */
  async write() {
    const button = this.dialog.getByRole('button', { name: 'Write MAC' })
    await expect.poll(() => button.evaluate((b) => b.classList.contains('ant-btn-loading'))).toBe(false)
    await button.click()
  }

  async close() {
    await this.dialog.locator('.ant-modal-close').click()
    await this.dialog.waitFor({ state: 'hidden' })
  }
}

async function openService(dev: DevPage): Promise<ServiceDialog> {
  return new ServiceDialog(await dev.openDialog('MAC', 'MAC'))
}

const byMac = (text: string) => text.split(':').map((pair) => parseInt(pair, 16))

describe('service page', () => {
  it('reads the device MAC when it opens, whatever the screen, and asks for the FPGA identifier', async () => {
    const { main, dev } = await openDevice(2)
    const from = sim.mark()
    const service = await openService(dev)
    const read = await sim.waitFor((r) => r.cmd === READ_MAC, 10_000, from)
    // Built from the device alone: no screen, nothing to carry.
    expect(read).toMatchObject({ id: SIM.id, screen: 0, data: [] })
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).toBe(FIRST_MAC)
    await shot(main.page, 'devbuild-service-read')

    const fpgaFrom = sim.mark()
    await service.dialog.getByRole('button', { name: 'Read FPGA ID' }).click()
    expect(await sim.waitFor((r) => r.cmd === FPGA_ID, 10_000, fpgaFrom)).toMatchObject({ id: SIM.id, screen: 0, data: [] })
    await main.page.locator('.ant-message', { hasText: 'ok' }).waitFor()
  })

  it('writes the typed MAC as six bytes and shows it read back on every screen', async () => {
    const { main, dev } = await openDevice(1)
    const service = await openService(dev)
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).not.toBe('')

    const mac = '0A:1B:2C:3D:4E:5F'
    await service.typeMac('0a1b2c3d4e5f')
    expect(await service.boxTexts()).toEqual(mac.split(':'))
    const from = sim.mark()
    await service.write()
    const write = await sim.waitFor((r) => r.cmd === WRITE_MAC, 10_000, from)
    expect(write).toMatchObject({ id: SIM.id, screen: 0, data: [10, 27, 44, 61, 78, 95] })
    // Half a second later the page reads the address again and shows the answer.
    await sim.waitFor((r) => r.cmd === READ_MAC, 10_000, from)
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).toBe(mac)
    await shot(main.page, 'devbuild-service-written')

    // The address belongs to the device: the other screen shows it too.
    await service.close()
    await main.screen(2).click()
    await main.screen(2).and(main.currentScreen).waitFor()
    const again = await openService(dev)
    await expect.poll(() => again.shownMac.textContent(), { timeout: 10_000 }).toBe(mac)

    // Put the device back as it was for the other tests.
    await again.typeMac(FIRST_MAC.replaceAll(':', ''))
    await again.write()
    await expect.poll(() => again.shownMac.textContent(), { timeout: 10_000 }).toBe(FIRST_MAC)
  })

  it('the arrow copies the shown MAC down and "Write MAC" writes the same bytes back', async () => {
    const { dev } = await openDevice(1)
    const service = await openService(dev)
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).toBe(FIRST_MAC)
    await service.dialog.getByRole('button', { name: 'Copy' }).click()
    expect(await service.boxTexts()).toEqual(FIRST_MAC.split(':'))
    const from = sim.mark()
    await service.write()
    const write = await sim.waitFor((r) => r.cmd === WRITE_MAC, 10_000, from)
    expect(write.data).toEqual(byMac(FIRST_MAC))
  })

  it('refuses five pairs with "mac error" and sends nothing', async () => {
    const { main, dev } = await openDevice(1)
    const service = await openService(dev)
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).toBe(FIRST_MAC)
    const from = sim.mark()
    await service.typeMac('0a1b2c3d4e')
    await service.write()
    await main.page.locator('.ant-message', { hasText: 'mac error' }).waitFor()
    await expect.poll(() => service.boxes.evaluateAll((els) => els.map((e) => e.getAttribute('aria-invalid')))).toEqual(
      new Array(6).fill('true'),
    )
    await shot(main.page, 'devbuild-service-refused')

    // Completing the sixth pair writes: the first write the device sees is that one.
    await service.boxes.last().fill('5f')
    await service.write()
    const write = await sim.waitFor((r) => r.cmd === WRITE_MAC, 10_000, from)
    expect(write.data).toEqual([10, 27, 44, 61, 78, 95])
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).toBe('0A:1B:2C:3D:4E:5F')

    await service.typeMac(FIRST_MAC.replaceAll(':', ''))
    await service.write()
    await expect.poll(() => service.shownMac.textContent(), { timeout: 10_000 }).toBe(FIRST_MAC)
  })
})
