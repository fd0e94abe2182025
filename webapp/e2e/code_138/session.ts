// Runs tables of page cases against one real server, one simulated monitor and
// one browser page: each case operates controls of one settings page, checks
// the whole array the monitor received for each operation, then waits until
// the page has read the monitor again, so that what it shows is what the
// monitor reports. The device code 139 tests use it too.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'

/** Command bytes of the device frame, as the simulator reports them. */
export const CMD = {
  source: 0x00,
  picture: 0x01,
  marker: 0x02,
  audio: 0x03,
  funcs: 0x04,
  umd: 0x05,
  display: 0x08,
  frame: 0x09,
  port: 0x0a,
  gpi: 0x0b,
  system: 0x0c,
  read: 0xfe,
} as const

export type CmdName = keyof typeof CMD

/** One operation of one control and the one write it must cause. */
export interface Step {
  name: string
  act: (p: PanelPage) => Promise<void>
  cmd: CmdName
  /** The whole data array the monitor must receive; the steps of a case add up. */
  data: number[]
  /** Read after reopening; must give `shows`. */
  shown?: (p: PanelPage) => Promise<unknown>
  shows?: unknown
  /** Checks right after the write, while the page is still the one operated. */
  then?: (p: PanelPage) => Promise<void>
  /** Menu title of the page this step and the next ones operate, when it changes. */
  page?: string
}

export interface PageCase {
  name: string
  /** Menu title of the page. */
  page: string
  steps: Step[]
}

export interface Device {
  /** Names screenshots: `<area>-<case>`. */
  area: string
  code: number
  id: number
  ip: string
}

/** A browser page connected over LAN with the device opened on its first screen. */
export interface Session {
  page: Page
  main: MainPage
  panel: PanelPage
  errors: string[]
  /** How many "read" replies the page has received so far. */
  readReplies: () => number
  close: () => Promise<void>
}

export async function openSession(browser: Browser, url: string, ip: string, locale?: string): Promise<Session> {
  const { context, page, errors } = await newPage(browser, { locale })
  let replies = 0
  page.on('websocket', (ws) =>
    ws.on('framereceived', ({ payload }) => {
      if (String(payload).includes('"cmd":"read"')) replies++
    }),
  )
  const main = new MainPage(page)
  await main.open(url)
  await main.findOnLan(ip)
  await main.openDevice(ip)
  return { page, main, panel: new PanelPage(page), errors, readReplies: () => replies, close: () => context.close() }
}

/** Shows a page by its menu title and waits until its rows are drawn. */
export async function showPage(s: Session, title: string) {
  await s.main.menuEntry(title).click()
  await s.panel.root.locator('.ant-form-item').first().waitFor()
  // The page it replaces slides out meanwhile, with rows of the same labels.
  await s.panel.settled()
}

/**
 * Waits until the page has taken two "read" replies that the monitor sent
 * after request `from`, and every reply to a read the monitor was asked,
 * so that no reply is still on its way. `base` is what the page's count of
 * replies stood at when this monitor started. Every field a reply holds is
 * then what the monitor reported.
 */
export async function readBack(s: Session, sim: Devsim, base: number, from: number) {
  const first = await sim.waitForIndex((r) => r.cmd === CMD.read, 15_000, from)
  await sim.waitForIndex((r) => r.cmd === CMD.read, 15_000, first + 1)
  const asked = sim.receivedCmd(CMD.read).length
  await expect.poll(() => s.readReplies() - base, { timeout: 10_000 }).toBeGreaterThanOrEqual(asked)
}

/**
 * A server, the simulated device, a browser and one page connected to the
 * device for the tests of one file. `restart` powers the monitor up afresh
 * and waits until the page shows its state again.
 */
export function useDevice(device: Device, locale?: string) {
  const env = {} as {
    server: RunningServer
    sim: Devsim
    browser: Browser
    s: Session
    /** The page's count of read replies when `sim` started. */
    base: number
    restart: () => Promise<void>
    readBack: (from: number) => Promise<void>
  }
  env.readBack = (from) => readBack(env.s, env.sim, env.base, from)
  env.restart = async () => {
    await env.sim.stop()
    env.base = env.s.readReplies()
    env.sim = await env.sim.restart()
    await env.readBack(0)
  }
  beforeAll(async () => {
    requireIsolation()
    env.server = await RunningServer.start()
    env.sim = await Devsim.start(['--bind', device.ip, '--code', String(device.code), '--id', String(device.id)])
    env.browser = await launchBrowser()
    env.s = await openSession(env.browser, env.server.url, device.ip, locale)
    env.base = 0
  })
  afterAll(async () => {
    await env.s?.close()
    await env.browser?.close()
    await env.sim?.stop()
    await env.server?.stop()
  })
  return env
}

const slug = (s: string) => s.toLowerCase().replace(/[^a-z0-9]+/g, '-')

/**
 * One test per case. Each starts from a freshly powered monitor and a page
 * built anew (the menu entry clicked again), operates the steps in order,
 * and ends with the values the monitor reports back.
 */
export function runPageCases(device: Device, cases: PageCase[]) {
  const env = useDevice(device)

  describe(`device code ${device.code}`, () => {
    it.each(cases)('$name', async ({ name, page, steps }) => {
      await env.restart()
      const { sim, s } = env
      // The page of each step: its own, else that of the step before.
      let at = page
      const pages = steps.map((st) => (at = st.page ?? at))
      let shownPage = page
      await showPage(s, page)
      const start = sim.mark()
      for (const [i, step] of steps.entries()) {
        if (pages[i] !== shownPage) await showPage(s, (shownPage = pages[i]))
        const before = sim.mark()
        await step.act(s.panel).catch(async (e: unknown) => {
          await shot(s.page, `${device.area}-${slug(name)}-failed`)
          throw e
        })
        const got = await sim.waitFor((r) => r.cmd === CMD[step.cmd], 10_000, before)
        expect({ id: got.id, screen: got.screen, data: got.data }, step.name).toEqual({
          id: device.id,
          screen: 1,
          data: step.data,
        })
        await step.then?.(s.panel)
      }
      await shot(s.page, `${device.area}-${slug(name)}`)

      // One operation, one write: nothing sent per slider step, nothing twice.
      const writes = () => sim.received().slice(start).filter((r) => r.cmd !== CMD.read)
      const all = sim.received()
      let last = all.length - 1
      while (last >= start && all[last].cmd === CMD.read) last--
      await env.readBack(last + 1)
      expect(writes().map((r) => r.cmd)).toEqual(steps.map((st) => CMD[st.cmd]))

      for (const [i, step] of steps.entries()) {
        if (!step.shown) continue
        if (pages[i] !== shownPage) await showPage(s, (shownPage = pages[i]))
        await expect.poll(() => step.shown!(s.panel), { timeout: 5_000, message: step.name }).toEqual(step.shows)
      }
      expect(s.errors).toEqual([])
    })
  })
  return env
}
