// The device list across link openings, and its label dialog worked by
// keyboard: typed addresses that answered are asked again when the link
// opens; the dialog takes the keys at once, Enter saves, a label stays one
// line, and a click on a row's label opens the monitor.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const A = '127.0.0.2'
const B = '127.0.0.3'

let server: RunningServer
let browser: Browser
let context: BrowserContext | undefined
let errors: string[] = []
const sims: Devsim[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  sims.push(await Devsim.start(['--bind', A, '--code', '2', '--id', '1', '--screens', '1,2']))
  sims.push(await Devsim.start(['--bind', B, '--code', '6', '--id', '2']))
  browser = await launchBrowser()
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  for (const sim of sims) await sim.stop()
  await server?.stop()
})

async function freshPage(): Promise<MainPage> {
  await context?.close()
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  const main = new MainPage(opened.page)
  await main.open(server.url)
  return main
}

async function storedLabels(): Promise<Record<string, string>> {
  const res = await fetch(`${server.url}/labels`)
  return ((await res.json()) as { data?: Record<string, string> }).data ?? {}
}

const rowIds = (main: MainPage) =>
  main.page.locator('.device-row__id').allTextContents().then((t) => t.map((s) => s.trim()).sort())

describe('typed addresses', () => {
  it('are found again when the link closes and opens, and after a page reload', async () => {
    const main = await freshPage()
    await main.connectLan()
    for (const ip of [A, B]) {
      await main.searchIp(ip)
      await main.deviceRow(ip).waitFor({ timeout: 20_000 })
    }
    await main.disconnectButton.click()
    await main.openButton.waitFor()
    expect(await main.page.locator('.device-row').count()).toBe(0)

    await main.connectLan()
    await poll(() => rowIds(main), 20_000).toEqual([A, B])

    await main.page.reload({ waitUntil: 'networkidle' })
    await main.connectLan()
    await poll(() => rowIds(main), 20_000).toEqual([A, B])
    await shot(main.page, 'list-memory-found-again')
    expect(errors).toEqual([])
  })
})

describe('the label dialog', () => {
  let main: MainPage

  beforeAll(async () => {
    main = await freshPage()
    await main.findOnLan(A)
  })

  it.each([
    { name: 'typed text', typed: ['Cam 1'], stored: 'Cam 1' },
    { name: 'a pasted line break', fill: 'Stage\nleft', stored: 'Stage left' },
  ])('opens with the box focused; Enter saves $name as one line', async ({ typed, fill, stored }) => {
    await main.labelEditButton(A).click()
    await main.labelDialog.waitFor()
    const box = main.labelDialog.locator('textarea')
    await poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true)
    await main.page.keyboard.press('ControlOrMeta+a')
    if (fill !== undefined) await box.fill(fill)
    for (const part of typed ?? []) await main.page.keyboard.type(part)
    await main.page.keyboard.press('Enter')
    await main.labelDialog.waitFor({ state: 'hidden' })
    await poll(() => storedLabels().then((l) => l[A])).toBe(stored)
    await poll(() => main.deviceLabel(A).textContent()).toContain(stored)
    await shot(main.page, `list-memory-label-${stored.replace(/\W+/g, '-')}`)
  })

  it('a click on the label opens the monitor, not the dialog', async () => {
    await main.deviceLabel(A).click()
    await main.screens.first().waitFor({ timeout: 20_000 })
    await poll(() => main.page.locator('.device-row--current .device-row__id').textContent()).toContain(A)
    expect(await main.labelDialog.isVisible()).toBe(false)
    expect(errors).toEqual([])
  })
})
