// A tab left open after Corvane stopped: the page says that Corvane itself no
// longer answers at its address, not only that a link was lost, and says it
// again when Open is clicked. A restart on the same port brings the tab back.
import { afterAll, beforeAll, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const GONE = {
  'English': 'Corvane is not running at this address',
  'Español': 'Corvane no se está ejecutando en esta dirección',
  '简体中文': '此地址上没有运行 Corvane',
} as const

let server: RunningServer | undefined
let browser: Browser
let context: BrowserContext | undefined

beforeAll(async () => {
  requireIsolation()
  browser = await launchBrowser()
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  await server?.stop()
})

it.each(Object.entries(GONE))('in %s, a stopped Corvane is named as such, on the lost link and on Open', async (language, says) => {
  server = await RunningServer.start()
  await context?.close()
  const opened = await newPage(browser)
  context = opened.context
  const main = new MainPage(opened.page)
  await main.open(server.url)
  if (language !== 'English') await main.chooseLanguage(language)
  await main.recordMessages()
  await main.openButton.click()
  await main.connectionTitle.filter({ hasText: 'LAN' }).waitFor({ timeout: 20_000 })

  await server.stop()
  server = undefined
  await poll(() => main.messagesSeen()).toContainEqual(expect.stringContaining(says))
  await main.openButton.waitFor()
  await shot(main.page, `server-gone-${language}`)

  await main.page.evaluate(() => ((window as unknown as { __messages: string[] }).__messages.length = 0))
  await main.openButton.click()
  await poll(() => main.messagesSeen()).toContainEqual(expect.stringContaining(says))
  expect(opened.errors).toEqual([])
})

it.each([
  { language: 'English', notFound: 'Serial port not found' },
  { language: 'Español', notFound: 'No se encontró el puerto serie' },
  { language: '简体中文', notFound: '未找到串口' },
])('in $language, a link the server refuses shows its message in that language and no stopped Corvane', async ({ language, notFound }) => {
  server ??= await RunningServer.start()
  await context?.close()
  const opened = await newPage(browser)
  context = opened.context
  const main = new MainPage(opened.page)
  await main.open(server.url)
  if (language !== 'English') await main.chooseLanguage(language)
  await main.recordMessages()
  // A serial port that does not exist: Corvane answers, the link fails.
  await main.transportTab('RS422').click()
  await main.comNameSelect.locator('input').fill('/dev/corvane-no-such-port')
  await main.openButton.click()
  await poll(() => main.messagesSeen()).toContainEqual(expect.stringContaining(notFound))
  await shot(main.page, `server-refuses-port-${language}`)
  await main.page.waitForTimeout(1500)
  const gone = Object.values(GONE)
  expect((await main.messagesSeen()).filter((m) => gone.some((g) => m.includes(g)))).toEqual([])
})
