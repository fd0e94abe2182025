// The main screen with a device open, at the design width and at a narrow
// window, in every language: sizes follow the window, nothing spills out.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const IP = '127.0.0.8'

let server: RunningServer
let browser: Browser
let sim: Devsim
let context: BrowserContext
let errors: string[]
let main: MainPage

// One page with the device open; each case resizes the window and picks a language.
beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  sim = await Devsim.start(['--bind', IP, '--code', '2', '--id', '3', '--screens', '1,2,3,4'])
  browser = await launchBrowser()
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  main = new MainPage(opened.page)
  await main.open(server.url)
  await main.findOnLan(IP)
  await main.openDevice(IP)
  await main.screen(4).waitFor({ timeout: 20_000 })
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  await sim?.stop()
  await server?.stop()
})

const windows = [
  { width: 1920, height: 1080, rootPx: 16, sidePadding: 0.15 * 1920 },
  { width: 1024, height: 768, rootPx: 12, sidePadding: 0.625 * 12 },
]
const languages = ['English', '简体中文', 'Español']
const cases = windows.flatMap((w) => languages.map((language) => ({ ...w, language })))

/** Boxes that stick out of the card they sit in, named by class. */
function spilled(page: MainPage['page']) {
  return page.evaluate(() => {
    const out: string[] = []
    const selectors = ['.menu-view__entry', '.screen-box', '.screen-view__copy', '.device-row', '.ant-card-head-title', '.panel-card__value']
    for (const sel of selectors) {
      for (const el of document.querySelectorAll(sel)) {
        const card = el.closest('.ant-card')
        if (!card) continue
        const a = el.getBoundingClientRect()
        const c = card.getBoundingClientRect()
        if (a.left < c.left - 0.5 || a.right > c.right + 0.5) out.push(`${sel}: ${el.textContent?.trim()}`)
      }
    }
    // The version and language ribbon hangs over the Screen card, outside it in the page's tree.
    const card = document.querySelector('.screen-view')?.getBoundingClientRect()
    for (const el of document.querySelectorAll('.ant-ribbon, .ant-ribbon-corner')) {
      const a = el.getBoundingClientRect()
      if (card && a.width > 0 && (a.left < card.left - 0.5 || a.right > card.right + 0.5)) out.push(`${el.className}: ${el.textContent?.trim()}`)
    }
    return out
  })
}

describe('main screen layout', () => {
  it.each(cases)('$width px, $language', async ({ width, height, rootPx, sidePadding, language }) => {
    const page = main.page
    await page.setViewportSize({ width, height })
    await main.chooseLanguage(language)
    await poll(() => main.languageButton.textContent()).toContain(language)
    await page.mouse.move(width / 2, height - 5)
    await poll(() => page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize))).toBeCloseTo(rootPx, 1)
    await poll(() => main.inputSignal.textContent()).toMatch(/\S/)

    const geometry = await page.evaluate(() => {
      const view = document.querySelector('.main-view') as HTMLElement
      const left = document.querySelector('.main-view__left') as HTMLElement
      const right = document.querySelector('.main-view__right') as HTMLElement
      const style = getComputedStyle(view)
      return {
        padLeft: parseFloat(style.paddingLeft),
        padRight: parseFloat(style.paddingRight),
        leftWidth: left.getBoundingClientRect().width,
        rightWidth: right.getBoundingClientRect().width,
        scrollWidth: document.documentElement.scrollWidth,
        scrollHeight: document.documentElement.scrollHeight,
        innerWidth: window.innerWidth,
        innerHeight: window.innerHeight,
      }
    })
    expect(geometry.padLeft).toBeCloseTo(sidePadding, 0)
    expect(geometry.padRight).toBeCloseTo(sidePadding, 0)
    // The columns share the row a quarter to three quarters (less the gap).
    expect(geometry.leftWidth / (geometry.leftWidth + geometry.rightWidth)).toBeCloseTo(0.25, 1)
    // The page itself never scrolls; the cards scroll inside.
    expect(geometry.scrollWidth).toBeLessThanOrEqual(geometry.innerWidth)
    expect(geometry.scrollHeight).toBeLessThanOrEqual(geometry.innerHeight)
    expect(await spilled(page)).toEqual([])
    await shot(page, `main-layout-${width}-${await page.evaluate(() => sessionStorage.getItem('LANG'))}`)
    expect(errors).toEqual([])
  })
})
