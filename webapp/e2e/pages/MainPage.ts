import type { Locator, Page } from 'playwright-core'

/** The application's one working screen, found the way an operator finds things. */
export class MainPage {
  constructor(readonly page: Page) {}

  async open(baseUrl: string) {
    await this.page.goto(baseUrl, { waitUntil: 'networkidle' })
    await this.page.locator('.lang-draw').waitFor()
  }

  /** "LAN" or "RS422". */
  transportTab(name: 'LAN' | 'RS422'): Locator {
    return this.page.getByRole('tab', { name })
  }

  get openButton(): Locator {
    return this.page.locator('.port-view .ant-btn-block')
  }

  /** The connected card's title ("LAN" or "COM3 - 38400"). */
  get connectionTitle(): Locator {
    return this.page.locator('.port-view .ant-card-head-title')
  }

  get disconnectButton(): Locator {
    return this.page.locator('.port-view .ant-card-extra button')
  }

  get ipSearch(): Locator {
    return this.page.locator('.device-list__search input')
  }

  /** A device row by its identity (IP address on the LAN, address on the serial line). */
  deviceRow(identity: string | number): Locator {
    return this.page.locator('.device-row__id', { hasText: String(identity) })
  }

  deviceLabel(identity: string | number): Locator {
    return this.page.locator('.device-row', { has: this.deviceRow(identity) }).locator('.device-row__label')
  }

  /** A screen box by its ordinal (1 to 8). */
  screen(ordinal: number): Locator {
    return this.page.locator(`.screen-box[data-screen="${1 << (ordinal - 1)}"]`)
  }

  get screens(): Locator {
    return this.page.locator('.screen-box')
  }

  menuEntry(title: string): Locator {
    return this.page.locator('.menu-view__entry', { hasText: title })
  }

  get inputSignal(): Locator {
    return this.page.locator('.source-input .panel-card__value')
  }

  get deviceName(): Locator {
    return this.page.locator('.device-name .panel-card__value')
  }

  get offlineBanner(): Locator {
    return this.page.locator('.index-view__offline')
  }

  get exitButton(): Locator {
    return this.page.locator('.index-view__exit')
  }

  async chooseLanguage(displayName: string) {
    await this.page.locator('.lang-draw').hover()
    await this.page.getByRole('menuitem', { name: displayName }).click()
  }

  // Connection, device list, labels, serial port choice and the RS-422 sweep.

  /** Opens the LAN link and waits until the card shows it connected. */
  async connectLan() {
    await this.transportTab('LAN').click()
    await this.openButton.click()
    await this.connectionTitle.filter({ hasText: 'LAN' }).waitFor({ timeout: 20_000 })
  }

  /** Types an address into the device list's search field and searches. */
  async searchIp(ip: string) {
    await this.ipSearch.fill(ip)
    await this.ipSearch.press('Enter')
  }

  /** Connects over LAN and finds the device at `ip` through the search field. */
  async findOnLan(ip: string) {
    await this.connectLan()
    await this.searchIp(ip)
    await this.deviceRow(ip).waitFor({ timeout: 20_000 })
  }

  /** Clicks a device's row and waits for its first screen box. */
  async openDevice(identity: string | number) {
    await this.deviceRow(identity).click()
    await this.screens.first().waitFor({ timeout: 20_000 })
  }

  get currentScreen(): Locator {
    return this.page.locator('.screen-box--current')
  }

  /** Every menu entry shown, in display order. */
  get menuEntries(): Locator {
    return this.page.locator('.menu-view__entry')
  }

  get activeMenuEntry(): Locator {
    return this.page.locator('.menu-view__entry--active')
  }

  /** The "Set Label" dialog. */
  get labelDialog(): Locator {
    return this.page.locator('.ant-modal').filter({ hasText: 'Set Label' })
  }

  /** A device row's own control that opens its "Set Label" dialog. */
  labelEditButton(identity: string | number): Locator {
    return this.page.locator('.device-row', { has: this.deviceRow(identity) }).getByRole('button', { name: 'Set Label' })
  }

  /** Gives a device a label through its dialog and waits for the dialog to close. */
  async setLabel(identity: string | number, text: string) {
    await this.labelEditButton(identity).click()
    await this.labelDialog.waitFor()
    await this.labelDialog.locator('textarea').fill(text)
    await this.labelDialog.locator('.ant-btn-primary').click()
    await this.labelDialog.waitFor({ state: 'hidden' })
  }

  /** The device table's single column header ("IP" or "RS ID"). */
  get deviceColumnTitle(): Locator {
    return this.page.locator('.device-list .ant-table-thead th').last()
  }

  /** The serial-port field of the RS422 tab (takes a typed name, offers the listed ones). */
  get comNameSelect(): Locator {
    return this.page.locator('.port-view .ant-form-item').nth(0).locator('.ant-select')
  }

  get baudRateSelect(): Locator {
    return this.page.locator('.port-view .ant-form-item').nth(1).locator('.ant-select')
  }

  /** Picks a port name from the open dropdown of the serial-port select. */
  async chooseComName(name: string) {
    await this.comNameSelect.click()
    await this.page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: name }).click()
  }

  /** The RS-422 sweep's progress bar in the device list's corner. */
  get searchProgress(): Locator {
    return this.page.locator('.device-list__progress')
  }

  /** The sweep's percentage as the bar draws it, or null while no bar shows. */
  async searchPercent(): Promise<number | null> {
    // One read that never waits: the bar may go between a count and a read.
    const widths = await this.searchProgress
      .locator('.ant-progress-bg')
      .evaluateAll((els) => els.map((el) => (el as HTMLElement).style.width))
    if (!widths.length) return null
    const n = parseFloat(widths[0])
    return Number.isFinite(n) ? n : null
  }

  /** The device list's reload button (it spins while a search runs). */
  get reloadButton(): Locator {
    return this.page.getByRole('button', { name: 'Reload' })
  }

  /** The grey shapes the Operate card shows while no screen is chosen. */
  get operatePlaceholder(): Locator {
    return this.page.locator('.operate-view__placeholder')
  }

  /** A device row's selection box in copy mode. */
  rowCheckbox(identity: string | number): Locator {
    return this.page.locator('tr', { has: this.deviceRow(identity) }).locator('.ant-checkbox-input')
  }

  /** "Copy" under the device list: enters and leaves copy mode. */
  get copyButton(): Locator {
    return this.page.locator('.device-list__copy button').nth(0)
  }

  /** "Paste" under the device list: pastes the current device onto the selected rows. */
  get pasteButton(): Locator {
    return this.page.locator('.device-list__copy button').nth(1)
  }

  /**
   * Starts noting the text of every message the page shows. A message stays
   * 1.5 s, which a loaded machine can miss between two looks.
   */
  async recordMessages() {
    await this.page.evaluate(() => {
      const seen: string[] = ((window as unknown as { __messages: string[] }).__messages = [])
      new MutationObserver(() => {
        for (const n of document.querySelectorAll('.ant-message-notice')) {
          const text = n.textContent ?? ''
          if (!seen.includes(text)) seen.push(text)
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true })
    })
  }

  /** The texts of the messages shown since `recordMessages`. */
  async messagesSeen(): Promise<string[]> {
    return this.page.evaluate(() => (window as unknown as { __messages?: string[] }).__messages ?? [])
  }

  /** The language drawer's button (shows the current language's name). */
  get languageButton(): Locator {
    return this.page.locator('.lang-draw')
  }
}
