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
}
