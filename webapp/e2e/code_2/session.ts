import type { Browser, Page } from 'playwright-core'
import { newPage } from '../support/browser'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'

/** Command bytes of the device frame, as the simulator reports them. */
export const CMD = { source: 0x00, picture: 0x01, marker: 0x02, audio: 0x03, funcs: 0x04, umd: 0x05, read: 0xfe } as const

/** A browser page connected over LAN with one device opened on its first screen. */
export interface Session {
  page: Page
  main: MainPage
  panel: PanelPage
  errors: string[]
  close: () => Promise<void>
}

export async function openSession(browser: Browser, url: string, ip: string): Promise<Session> {
  const { context, page, errors } = await newPage(browser)
  const main = new MainPage(page)
  await main.open(url)
  await main.connectLan()
  await openByIp(main, ip)
  return { page, main, panel: new PanelPage(page), errors, close: () => context.close() }
}

/** Finds the device at `ip` through the search field and opens it. */
export async function openByIp(main: MainPage, ip: string) {
  await main.ipSearch.waitFor()
  await main.searchIp(ip)
  await main.deviceRow(ip).waitFor({ timeout: 10_000 })
  await main.openDevice(ip)
}

/** Shows a page by its menu title and waits until its rows are drawn. */
export async function showPage(s: Session, title: string) {
  await s.main.menuEntry(title).click()
  await s.panel.settled()
  await s.panel.root.locator('.ant-form-item').first().waitFor()
}

/** Reloads the browser page, connects again and opens the device afresh: what it shows then came from the device. */
export async function reopen(s: Session, url: string, ip: string) {
  await s.main.open(url)
  await s.main.connectLan()
  await openByIp(s.main, ip)
}
