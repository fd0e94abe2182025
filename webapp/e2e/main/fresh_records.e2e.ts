// A write carries the operator's change and the monitor's own values for the
// rest, as the monitor reports them now. A restarted simulator stands for a
// change made at the monitor itself (its front panel, another operator), a
// reply delay for a slow link, a simulator of another code started at the same
// address for a swapped monitor.
import { afterEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { useEnvironment } from '../support/environment'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'
import { CMD } from '../code_138/session'
import { poll } from './poll'

const env = useEnvironment({ sims: [] })

interface Opened {
  page: Page
  main: MainPage
  panel: PanelPage
  errors: string[]
  warnings: string[]
}

const cleanups: Array<() => Promise<void>> = []
afterEach(async () => {
  for (const c of cleanups.splice(0).reverse()) await c()
})

async function simulator(args: string[]): Promise<Devsim> {
  const sim = await Devsim.start(args)
  cleanups.push(() => sim.stop())
  return sim
}

async function openPage(): Promise<Opened> {
  const { context, page, errors } = await newPage(env.browser)
  cleanups.push(() => context.close())
  const warnings: string[] = []
  page.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text())
  })
  const main = new MainPage(page)
  await main.open(env.server.url)
  await main.recordMessages()
  await main.connectLan()
  return { page, main, panel: new PanelPage(page), errors, warnings }
}

/** Finds the device at `ip` through the search field of a connected page. */
async function find(main: MainPage, ip: string) {
  await main.searchIp(ip)
  await main.deviceRow(ip).waitFor({ timeout: 20_000 })
}

async function openDevice(o: Opened, ip: string, menu: string) {
  await find(o.main, ip)
  await o.main.openDevice(ip)
  await o.main.menuEntry(menu).click()
  await o.panel.settled()
  await reading(o, false)
}

/** Waits until the panel's reading state is shown (or gone). */
async function reading(o: Opened, shown: boolean) {
  await poll(() => o.page.locator('.operate-view__reading').isVisible(), 15_000).toBe(shown)
}

const funcsWrites = (sim: Devsim, from: number) => sim.receivedCmd(CMD.funcs, from).map((r) => r.data)

/** Moves the mouse over the page for `ms`, as an operator at work does. */
async function keepBusy(page: Page, ms: number) {
  const end = Date.now() + ms
  for (let i = 0; Date.now() < end; i++) {
    await page.mouse.move(300 + (i % 40) * 10, 400 + (i % 7) * 5)
    await page.waitForTimeout(50)
  }
}

/** Picks `angle` of "Display Rotate" as soon as the panel offers it, trying
 * for `ms`; a panel that is still reading refuses the click. */
async function rotateSoon(o: Opened, angle: string, ms: number) {
  const end = Date.now() + ms
  while (Date.now() < end) {
    await o.main.menuEntry('Display').click({ timeout: 300 }).catch(() => {})
    const taken = await o.panel
      .radio(o.panel.row('Display Rotate'), angle)
      .click({ timeout: 300 })
      .then(
        () => true,
        () => false,
      )
    if (taken) return
  }
}

const MONITOR = ['--code', '138', '--id', '4']
/** The command byte of a search, as the simulator reports it. */
const SEARCH = 0xff

describe('a monitor changed at the monitor itself', () => {
  it('while the operator works: the next write carries what the monitor reports now', async () => {
    const ip = '127.0.0.21'
    let sim = await simulator(['--bind', ip, ...MONITOR])
    const o = await openPage()
    await openDevice(o, ip, 'Display')
    await o.main.menuEntry('Function').click()
    await o.panel.settled()
    let mark = sim.mark()
    await o.panel.switchOf('Freeze').click()
    await sim.waitFor((r) => r.cmd === CMD.funcs, 10_000, mark)

    // Powered up afresh: Freeze is off again.
    await sim.stop()
    sim = await simulator(['--bind', ip, ...MONITOR])
    await keepBusy(o.page, 5000)
    await o.main.menuEntry('Display').click()
    await o.panel.settled()
    mark = sim.mark()
    await o.panel.choose('Display Rotate', '180')
    await sim.waitFor((r) => r.cmd === CMD.funcs, 10_000, mark)
    await shot(o.page, 'fresh-records-active')
    expect(funcsWrites(sim, mark)).toEqual([[0, 2]])
    expect(o.errors).toEqual([])
  })

  it('opened again with slow answers: the panel reads first and writes what the monitor reports now', async () => {
    const ip = '127.0.0.22'
    const other = '127.0.0.23'
    let sim = await simulator(['--bind', ip, ...MONITOR])
    await simulator(['--bind', other, '--code', '138', '--id', '5'])
    const o = await openPage()
    await openDevice(o, ip, 'Function')
    let mark = sim.mark()
    await o.panel.switchOf('Freeze').click()
    await sim.waitFor((r) => r.cmd === CMD.funcs, 10_000, mark)

    await find(o.main, other)
    await o.main.openDevice(other)
    await sim.stop()
    // Answers come late, though well short of the 5 s after which the
    // heartbeat gives a read up (a loaded machine adds its own delay).
    sim = await simulator(['--bind', ip, ...MONITOR, '--screens', '1,2', '--reply-delay', '2500'])
    mark = sim.mark()
    await o.main.deviceRow(ip).click()
    // The operator turns the picture at once, well before this opening's first
    // answer; the panel takes no input until it lands.
    await rotateSoon(o, '90', 2000)
    await shot(o.page, 'fresh-records-reopened-reading')
    await reading(o, false)
    await o.main.menuEntry('Display').click()
    await o.panel.settled()
    await o.panel.choose('Display Rotate', '180')
    await sim.waitFor((r) => r.cmd === CMD.funcs && r.data[1] === 2, 15_000, mark)
    expect(funcsWrites(sim, mark).every((d) => (d[0] & 0x80) === 0)).toBe(true)

    // A screen picked is read afresh before the panel takes input again.
    await o.main.screens.nth(1).waitFor({ timeout: 15_000 })
    await o.page.locator('[data-screen="2"]').click()
    await reading(o, true)
    await shot(o.page, 'fresh-records-reading')
    await reading(o, false)
  })
})

describe('another device code at the same address', () => {
  it('leaves the records alone, says so and opens the device again', async () => {
    const ip = '127.0.0.24'
    const sim = await simulator(['--bind', ip, ...MONITOR])
    const o = await openPage()
    await openDevice(o, ip, 'Function')
    const mark = sim.mark()
    await o.panel.switchOf('Freeze').click()
    await sim.waitFor((r) => r.cmd === CMD.funcs, 10_000, mark)

    await sim.stop()
    const swapped = await simulator(['--bind', ip, '--code', '139', '--id', '4'])
    await poll(async () => (await o.main.messagesSeen()).some((m) => m.includes(`The monitor at ${ip} changed type`)), 15_000).toBe(true)
    // Opened again as the code it now has: its own menu, its own reads.
    await o.main.menuEntry('Waveform').waitFor({ timeout: 15_000 })
    await reading(o, false)
    await shot(o.page, 'fresh-records-changed-type')
    expect(swapped.received().filter((r) => r.cmd !== CMD.read)).toEqual([])
  })
})

describe('a reply of the wrong length', () => {
  it('fills nothing: the device shows no screen and nothing is written', async () => {
    const ip = '127.0.0.25'
    const sim = await simulator(['--bind', ip, '--code', '2', '--id', '6'])
    const { context, page, errors } = await newPage(env.browser)
    cleanups.push(() => context.close())
    const warnings: string[] = []
    page.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text())
    })
    // Every read reply reaches the page cut to 30 values.
    await page.routeWebSocket('**/lan', (ws) => {
      const server = ws.connectToServer()
      ws.onMessage((m) => server.send(m))
      server.onMessage((m) => {
        const text = typeof m === 'string' ? m : m.toString('utf8')
        let out = text
        try {
          const r = JSON.parse(text)
          if (r.cmd === 'read' && Array.isArray(r.data)) out = JSON.stringify({ ...r, data: r.data.slice(0, 30) })
        } catch {
          // Not JSON: passed on as it is.
        }
        ws.send(typeof m === 'string' ? out : Buffer.from(out))
      })
    })
    const main = new MainPage(page)
    await main.open(env.server.url)
    await main.connectLan()
    await find(main, ip)
    await main.deviceRow(ip).click()
    await poll(() => warnings.some((w) => w.includes('does not fit device code 2')), 15_000).toBe(true)
    expect(await main.screens.count()).toBe(0)
    expect(sim.received().filter((r) => r.cmd !== CMD.read && r.cmd !== SEARCH)).toEqual([])
    expect(errors).toEqual([])
  })
})
