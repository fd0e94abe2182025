// The exit button: armed by a first click, it shuts the server down on a
// second click within a second, which its tooltip says; the page then says
// that Corvane has stopped.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'

let server: RunningServer
let browser: Browser
let context: BrowserContext | undefined
let errors: string[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await server?.stop()
})

afterEach(async () => {
  await context?.close()
  context = undefined
  expect(errors).toEqual([])
})

/**
 * A page whose timers run only when the test moves its clock, so that "within
 * a second" means the page's own second, however slow this machine is.
 */
async function pausedPage(): Promise<MainPage> {
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  await opened.page.clock.install()
  const main = new MainPage(opened.page)
  await main.open(server.url)
  await opened.page.clock.pauseAt(Date.now() + 60_000)
  return main
}

/** The visible tooltip's lines. */
const tooltip = (main: MainPage) =>
  main.page.locator('.ant-tooltip:not(.ant-tooltip-hidden) .ant-tooltip-inner .index-view__exit-tip > div').allTextContents()
const IDLE_TIP = ['Shut Down Web', 'Click twice within one second']
const ARMED_TIP = ['Click again', 'Within one second of the first click']
const armed = (main: MainPage) => main.exitButton.evaluate((el) => el.classList.contains('index-view__exit--armed'))
const iconColour = (main: MainPage) => main.exitButton.locator('.anticon').evaluate((el) => getComputedStyle(el).color)

describe('exit button', () => {
  it('arms on the first click (red, "Click again") and disarms by itself after a second', async () => {
    const main = await pausedPage()
    await main.exitButton.hover()
    await main.page.clock.runFor(500)
    await expect.poll(() => tooltip(main)).toEqual(IDLE_TIP)
    expect(await iconColour(main)).toBe('rgb(0, 0, 0)')
    await shot(main.page, 'main-exit-tooltip')

    await main.exitButton.click()
    expect(await armed(main)).toBe(true)
    await expect.poll(() => tooltip(main)).toEqual(ARMED_TIP)
    expect(await iconColour(main)).toBe('rgb(255, 77, 79)')
    await shot(main.page, 'main-exit-armed')

    await main.page.clock.runFor(990)
    expect(await armed(main)).toBe(true)
    await main.page.clock.runFor(20)
    expect(await armed(main)).toBe(false)
    await expect.poll(() => tooltip(main)).toEqual(IDLE_TIP)
    expect(server.child.alive).toBe(true)
  })

  it('does not shut down on two clicks 1.2 s apart: the second arms again', async () => {
    const main = await pausedPage()
    await main.exitButton.click()
    await main.page.clock.runFor(1200)
    await main.exitButton.click()
    expect(await armed(main)).toBe(true)
    await main.page.clock.runFor(200)
    expect(server.child.alive).toBe(true)
    expect((await fetch(`${server.url}/version`)).ok).toBe(true)
  })

  it('shuts the server down on a second click within a second; the page says so and the console too', async () => {
    const main = await pausedPage()
    await main.exitButton.click()
    await main.page.clock.runFor(900)
    await main.exitButton.click()
    expect(await server.child.exited).toBe(0)
    await main.page.getByText('Corvane has stopped').waitFor({ timeout: 10_000 })
    await main.page.getByText('You can close this tab.').waitFor()
    expect(await main.page.locator('.index-view').count()).toBe(0)
    // No message about the lost link covers that page.
    await main.page.clock.runFor(2000)
    expect(await main.page.locator('.ant-message-notice').count()).toBe(0)
    await shot(main.page, 'main-exit-stopped')
    await expect.poll(() => server.child.stdout.lines.at(-1)).toBe('Corvane stopped')
  })
})
