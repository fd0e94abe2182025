// Finding simulated monitors over the LAN by address, and the labels the
// operator gives them, which the server keeps across reloads and restarts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { poll } from './poll'

const SEARCH = 0xff
const A = '127.0.0.2'
const B = '127.0.0.3'

let server: RunningServer
let browser: Browser
let simA: Devsim
let simB: Devsim
const contexts: BrowserContext[] = []
const errors: string[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  simA = await Devsim.start(['--bind', A, '--code', '2', '--id', '1', '--screens', '1,2'])
  simB = await Devsim.start(['--bind', B, '--code', '135', '--id', '4'])
  browser = await launchBrowser()
})

afterAll(async () => {
  for (const c of contexts) await c.close()
  await browser?.close()
  await simA?.stop()
  await simB?.stop()
  await server?.stop()
  expect(errors).toEqual([])
})

async function freshPage(): Promise<MainPage> {
  const opened = await newPage(browser)
  contexts.push(opened.context)
  opened.page.on('pageerror', (e) => errors.push(String(e)))
  const main = new MainPage(opened.page)
  await main.open(server.url)
  return main
}

async function storedLabels(): Promise<Record<string, string>> {
  const res = await fetch(`${server.url}/labels`)
  return ((await res.json()) as { data?: Record<string, string> }).data ?? {}
}

describe('device search by address', () => {
  let main: MainPage
  // The search requests the page sent on its WebSocket, in order.
  const searches: Array<{ ip?: string }> = []
  beforeAll(async () => {
    main = await freshPage()
    main.page.on('websocket', (ws) =>
      ws.on('framesent', (frame) => {
        const req = JSON.parse(frame.payload.toString()) as { cmd: string; ip?: string }
        if (req.cmd === 'search') searches.push(req)
      }),
    )
    await main.connectLan()
  })

  it('lists each answering device once, under "IP", also after a search nobody answered', async () => {
    await poll(() => main.deviceColumnTitle.textContent()).toBe('IP')
    // A datagram to a closed port comes back as an ICMP error on the server's
    // shared socket; the link must go on receiving after it.
    await main.searchIp('127.0.0.77')
    await main.searchIp(A)
    await main.deviceRow(A).waitFor({ timeout: 20_000 })
    expect(await main.page.locator('.device-row').count()).toBe(1)

    // Searching the same address again adds no second row. The device answers
    // the repeat before the next search goes out, so once the next device's
    // row is there the repeat's answer has been handled too.
    const mark = simA.mark()
    await main.searchIp(A)
    await simA.waitFor((r) => r.cmd === SEARCH, 20_000, mark)
    await main.searchIp(B)
    await main.deviceRow(B).waitFor({ timeout: 20_000 })
    expect((await main.page.locator('.device-row__id').allTextContents()).map((t) => t.trim())).toEqual([A, B])
  })

  it.each([
    { name: 'a fifth number', text: '127.0.0.2.5' },
    { name: 'a number above 255', text: '127.0.0.256' },
    { name: 'letters', text: 'monitor-1' },
    { name: 'four digits', text: '127.0.0.0002' },
    // The server reads no leading zeros (inet_pton): the search would go nowhere.
    { name: 'a leading zero', text: '127.0.0.02' },
  ])('turns the field red for $name and sends nothing', async ({ text }) => {
    const before = searches.length
    await main.searchIp(text)
    await poll(() => main.page.locator('.device-list__search .ant-input-affix-wrapper-status-error').count()).toBe(1)
    // The page's frames go out in order: once the valid search after it is
    // seen, the invalid one would have been seen first.
    await main.searchIp(A)
    await poll(() => searches.length).toBeGreaterThan(before)
    expect(searches.slice(before).map((r) => r.ip)).toEqual([A])
    await poll(() => main.page.locator('.device-list__search .ant-input-affix-wrapper-status-error').count()).toBe(0)
  })
})

describe('device labels', () => {
  // The second test goes on with the page the first one leaves connected.
  let main: MainPage

  it('keeps a label across a page reload and a server restart', async () => {
    // Characters that a careless query string or file writer would mangle.
    const label = 'Studio A & B = 演播室 #1'
    main = await freshPage()
    await main.findOnLan(A)
    await main.recordMessages()
    await main.setLabel(A, label)
    await poll(() => main.messagesSeen()).toContain('ok')
    await poll(() => main.deviceLabel(A).textContent()).toContain(label)
    expect(await storedLabels()).toMatchObject({ [A]: label })
    await shot(main.page, 'main-devices-label')

    await main.page.reload({ waitUntil: 'networkidle' })
    await main.findOnLan(A)
    await poll(() => main.deviceLabel(A).textContent()).toContain(label)

    server = await server.restart()
    await main.page.reload({ waitUntil: 'networkidle' })
    await main.findOnLan(A)
    await poll(() => main.deviceLabel(A).textContent()).toContain(label)
    expect(await storedLabels()).toMatchObject({ [A]: label })
  })

  it('opens the dialog with the current label and leaves it unchanged on cancel', async () => {
    await main.searchIp(B)
    await main.deviceRow(B).waitFor({ timeout: 20_000 })
    await main.recordMessages()
    await main.setLabel(B, 'first').catch(async (e) => {
      throw new Error(`${e}\nmessages shown: ${JSON.stringify(await main.messagesSeen())}`)
    })
    await main.labelEditButton(B).click()
    await main.labelDialog.waitFor()
    expect(await main.labelDialog.locator('textarea').inputValue()).toBe('first')
    await main.labelDialog.locator('textarea').fill('second')
    await main.labelDialog.locator('.ant-modal-footer .ant-btn').first().click()
    await main.labelDialog.waitFor({ state: 'hidden' })
    await poll(() => main.deviceLabel(B).textContent()).toContain('first')
    expect((await storedLabels())[B]).toBe('first')
  })
})
