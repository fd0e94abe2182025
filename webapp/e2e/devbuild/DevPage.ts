import type { Locator, Page } from 'playwright-core'

/** The development build's extras around the main screen: banner, sync switch,
 * the "TSL" and "MAC" floating buttons and their dialogs. */
export class DevPage {
  constructor(readonly page: Page) {}

  get banner(): Locator {
    return this.page.locator('.dev-banner')
  }

  get syncSwitch(): Locator {
    return this.banner.getByRole('switch')
  }

  /** A floating button by its description ("TSL", "MAC"). */
  floatButton(description: string): Locator {
    return this.page.locator('.ant-float-btn', {
      has: this.page.locator('.ant-float-btn-description', { hasText: new RegExp(`^${description}$`) }),
    })
  }

  /** An open dialog by its title ("TSL UMD", "MAC"). */
  dialog(title: string): Locator {
    return this.page.locator('.ant-modal:visible', {
      has: this.page.locator('.ant-modal-title', { hasText: new RegExp(`^${title}$`) }),
    })
  }

  async openDialog(description: string, title: string): Promise<Locator> {
    await this.floatButton(description).click()
    const dialog = this.dialog(title)
    await dialog.waitFor()
    // Until its opening animation ends the dialog is half drawn on screenshots.
    await this.page.locator('.ant-modal[class*="zoom"]').waitFor({ state: 'detached' })
    return dialog
  }
}

/** One of the UMD sender's forms, found under its tab ("V5.0" or "V3.1"). */
export class UmdForm {
  readonly form: Locator

  constructor(readonly dialog: Locator, readonly tab: 'V5.0' | 'V3.1') {
    this.form = dialog.locator('.ant-tabs-tabpane-active > form.umd-form')
  }

  async show() {
    await this.dialog.getByRole('tab', { name: this.tab, exact: true }).click()
    await this.form.waitFor()
  }

  /** The form row whose label reads `label`, within `scope` (the form, or a display's tab). */
  row(label: string, scope: Locator = this.form): Locator {
    return scope.locator('.ant-form-item').filter({
      has: this.dialog.page().locator('.ant-form-item-label label', { hasText: new RegExp(`^${label}$`) }),
    })
  }

  /** Types an address part by part into the four boxes; fewer parts leave boxes empty. */
  async fillIp(address: string) {
    const boxes = this.row('IP').locator('.ip-input input')
    for (const [i, part] of address.split('.').entries()) await boxes.nth(i).fill(part)
  }

  /** Types a number into the number field of row `label` and leaves it. */
  async fillNumber(label: string, value: number, scope?: Locator) {
    const input = this.row(label, scope).locator('.ant-input-number-input')
    await input.fill(String(value))
    await input.press('Tab')
  }

  async fillText(label: string, text: string, scope?: Locator) {
    await this.row(label, scope).locator('input.ant-input').fill(text)
  }

  /** The messages the form shows under its fields, in page order. */
  get errors(): Locator {
    return this.form.locator('.ant-form-item-explain-error')
  }

  async send() {
    await this.form.getByRole('button', { name: 'Send' }).click()
  }

  /** Empties the number field of row `label` and leaves it. */
  async emptyNumber(label: string, scope?: Locator) {
    const input = this.row(label, scope).locator('.ant-input-number-input')
    await input.fill('')
    await input.press('Tab')
  }

  /** The 5.0 form's switch between the stream form (on) and the plain packet. */
  get streamSwitch(): Locator {
    return this.row('Stream form').getByRole('switch')
  }

  // The 5.0 form's display tabs.

  get displayTabs(): Locator {
    return this.form.locator('.umd-form__displays .ant-tabs-tab')
  }

  get activeDisplay(): Locator {
    return this.form.locator('.umd-form__displays .ant-tabs-tabpane-active')
  }

  async addDisplay() {
    await this.form.locator('.umd-form__displays .ant-tabs-nav-add').click()
  }

  /** Picks a tally colour ("OFF", "Red", "Green", "Yellow") in row `label` of the shown display. */
  async chooseTally(label: 'RH Tally' | 'TXT Tally' | 'LH Tally', colour: string) {
    await this.row(label, this.activeDisplay).locator(`.ant-segmented-item:has([title="${colour}"])`).click()
  }

  /** Moves the shown display's brightness slider to the top (3) with the keyboard. */
  async brightnessToTop() {
    const handle = this.row('Brightness', this.activeDisplay).locator('.ant-slider-handle')
    await handle.focus()
    await handle.press('End')
  }
}
