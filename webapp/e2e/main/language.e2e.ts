// The language drawer: every text of the main screen, the UI kit's own texts
// included, follows the chosen language; a page load starts in English.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const IP = '127.0.0.7'

let server: RunningServer
let browser: Browser
let sim: Devsim
let context: BrowserContext
let errors: string[]
let main: MainPage

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  sim = await Devsim.start(['--bind', IP, '--code', '2', '--id', '5', '--screens', '1,2'])
  browser = await launchBrowser()
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  main = new MainPage(opened.page)
  await main.open(server.url)
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  await sim?.stop()
  await server?.stop()
})

const cardTitles = () => main.page.locator('.panel-card > .ant-card-head .ant-card-head-title').allTextContents()

const languages = [
  {
    name: 'Chinese',
    display: '简体中文',
    stored: 'zhCN',
    cards: ['设备列表', '输入源', '设备名称', '屏幕', '操作'],
    open: '打开',
    empty: '暂无数据',
    menu: ['图像', '标记', '功能', '源', '音频', 'UMD'],
  },
  {
    name: 'Spanish',
    display: 'Español',
    stored: 'esES',
    cards: ['Lista de dispositivos', 'Fuente de entrada', 'Nombre del dispositivo', 'Pantalla', 'Operar'],
    open: 'Abrir',
    empty: 'No hay datos',
    menu: ['Imagen', 'Marcador', 'Función', 'Fuente', 'Audio', 'UMD'],
  },
  {
    name: 'English',
    display: 'English',
    stored: 'enUS',
    cards: ['Device List', 'Input', 'Device Name', 'Screen', 'Operate'],
    open: 'Open',
    empty: 'No data',
    menu: ['Picture', 'Marker', 'Function', 'Source', 'Audio', 'UMD'],
  },
]

describe('language drawer', () => {
  it.each(languages)('$name: card titles, the open button and the kit\'s empty-table text change', async (lang) => {
    await main.chooseLanguage(lang.display)
    await poll(() => main.languageButton.textContent()).toContain(lang.display)
    await poll(() => cardTitles().then((t) => [...t].sort())).toEqual([...lang.cards].sort())
    expect((await main.openButton.textContent())?.replace(/\s/g, '')).toBe(lang.open.replace(/\s/g, ''))
    expect(await main.page.locator('.device-list .ant-empty-description').textContent()).toBe(lang.empty)
    expect(await main.page.evaluate(() => sessionStorage.getItem('LANG'))).toBe(lang.stored)
    await shot(main.page, `main-language-${lang.stored}`)
  })

  it.each(languages)('$name: the open device\'s menu titles change in place', async (lang) => {
    if (!(await main.screens.count())) {
      await main.findOnLan(IP)
      await main.openDevice(IP)
    }
    await main.chooseLanguage(lang.display)
    await poll(() => main.menuEntries.allTextContents()).toEqual(lang.menu)
  })

  it('starts in English again after a reload, whatever was chosen', async () => {
    await main.chooseLanguage('Español')
    await poll(() => main.languageButton.textContent()).toContain('Español')
    await main.page.reload({ waitUntil: 'networkidle' })
    await main.languageButton.waitFor()
    await poll(() => main.languageButton.textContent()).toContain('English')
    await poll(() => cardTitles()).toContain('Device List')
    expect(await main.page.evaluate(() => sessionStorage.getItem('LANG'))).toBe('enUS')
    expect(errors).toEqual([])
  })
})
