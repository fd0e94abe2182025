// Every text on screen is in the chosen language: the main view, every page of
// a monitor of each device code (with the options of its drop-downs opened) and
// the development build's dialogs. English and Spanish show no Chinese
// character; Chinese shows no Latin word but the names of standards and
// signals; Spanish shows no English text that the catalogue translates.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'
import { DevPage } from '../devbuild/DevPage'
import esES from '../../src/i18n/esES'
import enUS from '../../src/i18n/enUS'

type Code = 'enUS' | 'zhCN' | 'esES'

const LANGUAGES: { code: Code; menu: string }[] = [
  { code: 'enUS', menu: 'English' },
  { code: 'zhCN', menu: '简体中文' },
  { code: 'esES', menu: 'Español' },
]

const DEVICES = [
  { code: 2, ip: '127.0.0.12' },
  { code: 6, ip: '127.0.0.16' },
  { code: 135, ip: '127.0.0.35' },
  { code: 138, ip: '127.0.0.38' },
  { code: 139, ip: '127.0.0.39' },
]

const CJK = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/

/**
 * Latin words a Chinese screen may show: names of signals, interfaces,
 * standards and products, and the broadcast terms kept untranslated (Log,
 * Tally, Gamma of a curve's name, the connectors' "In").
 */
const NAMES = new Set(
  (
    'HDMI SDI UMD SN IP RS ID TSL SFP DP DVI MST HDR SDR RGB YCbCr YCC VPID LTC VITC MAG CH BT Rec SMPTE EBU DCI ' +
    'PQ HLG EOTF DICOM ARRI RED LAN MAC FPGA OSD MV GPI DHCP SA SQ SI SQUARE LR TB PIP In Log Gamma Tally Web ' +
    'ASCII Corvane UDP TCP'
  ).split(' '),
)

/** Texts that are data rather than the interface's: serial port names. */
const DATA = /^(\/dev\/|COM\d)/

/** The English text of every key whose Spanish text differs from it. */
const translatedInSpanish = new Set(
  Object.keys(esES)
    .filter((key) => esES[key] !== (enUS[key] ?? key))
    .map((key) => enUS[key] ?? key),
)

/** What is wrong with `text` on a screen in language `code`, or null. */
function foreign(code: Code, text: string): string | null {
  if (DATA.test(text)) return null
  if (code !== 'zhCN') {
    if (CJK.test(text)) return 'Chinese'
    if (code === 'esES' && translatedInSpanish.has(text)) return 'untranslated'
    return null
  }
  // A camera log curve's name ("SLog3ToLC-709TA") is a name as a whole.
  if (/Log/.test(text) && /To/.test(text)) return null
  const words = (text.replace(/\b0x[0-9A-F]+/gi, '').match(/[A-Za-z]+/g) ?? []).filter((w) => w.length > 1 && !NAMES.has(w))
  return words.length ? `Latin ${words.join(' ')}` : null
}

/** The visible texts of the page: text nodes and the placeholders of text boxes. */
function visibleTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const shown = (el: Element) => {
      const r = el.getBoundingClientRect()
      const s = getComputedStyle(el)
      return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none'
    }
    const out: string[] = []
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = (n.textContent ?? '').replace(/\s+/g, ' ').trim()
      const el = n.parentElement
      // The device's own name is data, in whatever language it came.
      if (text && el && !el.closest('script, style, .device-name .panel-card__value') && shown(el)) out.push(text)
    }
    for (const el of document.querySelectorAll<HTMLInputElement>('input[placeholder], textarea[placeholder]')) {
      if (el.placeholder && shown(el)) out.push(el.placeholder)
    }
    return out
  })
}

/**
 * Form labels and menu names drawn shorter than their text (cut off, or ended
 * with an ellipsis): the text overflows its box.
 */
function cutShort(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.ant-form-item-label > label, .menu-view__entry *')]
      .filter((el) => el.offsetParent !== null && el.childElementCount === 0 && el.scrollWidth > el.clientWidth + 1)
      .map((el) => (el.textContent ?? '').trim())
      .filter((text) => text),
  )
}

/**
 * The options of the enabled drop-downs under `scope`, each opened and closed
 * again. Rows told apart by a number only (GPI1 to GPI8) offer the same list,
 * so only the first of them is opened.
 */
async function dropDownOptions(page: Page, scope: Locator): Promise<string[]> {
  const out: string[] = []
  // The port field's suggestions are port names, data rather than texts (and
  // its list stays open on Escape while the field keeps the focus).
  const selects = scope.locator('.ant-select:not(.ant-select-disabled):not(.ant-select-auto-complete)')
  const open = page.locator('.ant-select-dropdown:visible .ant-select-item-option')
  const seen = new Set<string>()
  for (let i = 0; i < (await selects.count()); i++) {
    const row = selects.nth(i).locator('xpath=ancestor::*[contains(@class, "ant-form-item")][1]//label')
    const kind = (await row.count()) ? (await row.first().innerText()).replace(/\d/g, '') : `#${i}`
    if (seen.has(kind)) continue
    seen.add(kind)
    await selects.nth(i).click()
    await open.first().waitFor()
    out.push(...(await page.locator('.ant-select-dropdown:visible .ant-select-item-option-content').allInnerTexts()))
    await page.keyboard.press('Escape')
    await page.waitForFunction(
      () => ![...document.querySelectorAll('.ant-select-dropdown')].some((d) => (d as HTMLElement).offsetParent !== null),
    )
  }
  return out
}

let server: RunningServer
let sims: Devsim[] = []
let browser: Browser

beforeAll(async () => {
  requireIsolation()
  // The development build: its pages are the release build's plus the extras.
  server = await RunningServer.start({ binary: 'corvane-dev' })
  sims = await Promise.all(
    DEVICES.map((d) => Devsim.start(['--bind', d.ip, '--code', String(d.code), '--id', String(d.code % 100)])),
  )
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await Promise.all(sims.map((s) => s.stop()))
  await server?.stop()
})

describe.each(LANGUAGES)('every text in $menu', ({ code, menu }) => {
  let context: BrowserContext
  let errors: string[]
  let main: MainPage
  let panel: PanelPage
  /** Each offending text once, with the place it was seen. */
  let found: Map<string, string>

  async function look(where: string, extra: string[] = []) {
    for (const text of [...(await visibleTexts(main.page)), ...extra]) {
      const wrong = foreign(code, text)
      if (wrong && !found.has(text)) found.set(text, `${where}: "${text}" (${wrong})`)
    }
    for (const text of await cutShort(main.page)) {
      if (!found.has(text)) found.set(text, `${where}: "${text}" (cut short)`)
    }
  }

  beforeAll(async () => {
    const opened = await newPage(browser)
    context = opened.context
    errors = opened.errors
    main = new MainPage(opened.page)
    panel = new PanelPage(opened.page)
    await main.open(server.url)
    await main.chooseLanguage(menu)
    await main.page.waitForFunction((c) => sessionStorage.getItem('LANG') === c, code)
  })

  afterAll(async () => {
    await context?.close()
  })

  it('main view, before and after connecting', async () => {
    found = new Map()
    await main.transportTab('RS422').click()
    await look('RS422 tab', await dropDownOptions(main.page, main.page.locator('.port-view')))
    await main.transportTab('LAN').click()
    await look('LAN tab')
    await main.connectLan()
    await look('connected')
    expect([...found.values()]).toEqual([])
  })

  it.each(DEVICES)('device code $code: every page', async ({ code: deviceCode, ip }) => {
    found = new Map()
    await main.searchIp(ip)
    await main.deviceRow(ip).waitFor({ timeout: 20_000 })
    await main.openDevice(ip)
    const entries = main.menuEntries
    await entries.first().waitFor()
    const count = await entries.count()
    for (let i = 0; i < count; i++) {
      const title = (await entries.nth(i).innerText()).trim()
      await entries.nth(i).click()
      await panel.root.locator('.ant-form-item').first().waitFor()
      await panel.settled()
      await look(`code ${deviceCode}, ${title}`, await dropDownOptions(main.page, panel.root))
      if (code !== 'enUS' && (deviceCode === 139 || deviceCode === 6)) {
        await shot(main.page, `texts-${code}-code_${deviceCode}-${i + 1}`)
      }
    }
    expect([...found.values()]).toEqual([])
  })

  it('development extras: banner, sync switch, TSL UMD and MAC dialogs', async () => {
    found = new Map()
    const dev = new DevPage(main.page)
    await dev.syncSwitch.waitFor()
    await look('banner')
    const umd = await dev.openDialog('TSL', 'TSL UMD')
    for (const tab of ['V5.0', 'V3.1']) {
      await umd.getByRole('tab', { name: tab, exact: true }).click()
      await look(`TSL UMD ${tab}`)
    }
    await shot(main.page, `texts-${code}-tsl-umd`)
    await main.page.keyboard.press('Escape')
    await umd.waitFor({ state: 'hidden' })
    const mac = await dev.openDialog('MAC', 'MAC')
    await look('MAC')
    await main.page.keyboard.press('Escape')
    await mac.waitFor({ state: 'hidden' })
    expect([...found.values()]).toEqual([])
    expect(errors).toEqual([])
  })
})
