// The keys of the "Com Name" field: what the operator typed is what opens.
// Two simulated buses run side by side; the one that was opened before is
// remembered and offered, the other one is typed. A key that swaps the typed
// name for an offered one would send the sweep down the other bus.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const SEARCH = 0xff

let server: RunningServer
let browser: Browser
let context: BrowserContext | undefined
let remembered: Devsim
let typed: Devsim

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  remembered = await Devsim.start(['--pty', '--device', '3:2'])
  typed = await Devsim.start(['--pty', '--device', '9:6'])
  browser = await launchBrowser()
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  await remembered?.stop()
  await typed?.stop()
  await server?.stop()
})

/** A fresh page on the RS422 tab whose browser remembers the other bus. */
async function freshPage(): Promise<MainPage> {
  await context?.close()
  const opened = await newPage(browser)
  context = opened.context
  await opened.page.addInitScript((name) => {
    localStorage.setItem('comNames', JSON.stringify([name]))
  }, remembered.ptyPath)
  const main = new MainPage(opened.page)
  await main.open(server.url)
  await main.transportTab('RS422').click()
  return main
}

describe('"Com Name" keeps the typed name', () => {
  it.each([
    { key: 'Enter' },
    { key: 'Escape' },
    { key: 'Tab' },
  ])('$key after typing keeps the name, and Open sweeps exactly that bus', async ({ key }) => {
    const main = await freshPage()
    const field = main.comNameSelect.locator('input')
    await field.click()
    await field.press('ControlOrMeta+a')
    await field.pressSequentially(typed.ptyPath)
    await field.press(key)
    await poll(() => field.inputValue()).toBe(typed.ptyPath)
    await shot(main.page, `com-name-${key.toLowerCase()}`)

    const markTyped = typed.mark()
    const markRemembered = remembered.mark()
    if ((await main.connectionTitle.count()) === 0) await main.openButton.click()
    await poll(() => main.connectionTitle.textContent(), 20_000).toContain(typed.ptyPath)
    await typed.waitFor((r) => r.cmd === SEARCH, 20_000, markTyped)
    expect(remembered.receivedCmd(SEARCH, markRemembered)).toEqual([])
  })

  it('a suggestion clicked is taken', async () => {
    const main = await freshPage()
    await main.chooseComName(remembered.ptyPath)
    await poll(() => main.comNameSelect.locator('input').inputValue()).toBe(remembered.ptyPath)
  })
})
