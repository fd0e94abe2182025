import type { Locator, Page } from 'playwright-core'

/**
 * The settings page shown in the operate area. Rows are found by their label
 * text (exact, blanks normalised), controls inside a row by their kind.
 */
export class PanelPage {
  constructor(readonly page: Page) {}

  get root(): Locator {
    return this.page.locator('.operate-view__panel')
  }

  /**
   * Waits until the page shown stands alone: a page built anew slides in while
   * the one it replaces slides out, and for that moment both are in the DOM.
   */
  async settled() {
    await this.page.waitForFunction(() => {
      const holder = document.querySelector('.operate-view__panel')
      return !!holder && holder.children.length > 0 &&
        !holder.querySelector(':scope > [class*="-leave-active"], :scope > [class*="-enter-active"]')
    })
  }

  /** A form row by its label; `within` narrows the search (a UMD tab, say). */
  row(label: string, within: Locator = this.root): Locator {
    return within
      .locator('.ant-form-item')
      .filter({ has: this.page.locator('.ant-form-item-label').getByText(label, { exact: true }) })
  }

  /** Labels of the rows drawn, in order (nested forms included). */
  async rowLabels(within: Locator = this.root): Promise<string[]> {
    return within.locator('.ant-form-item-label').allInnerTexts()
  }

  /** Labels of the rows whose control takes input (a disabled row is drawn but takes none). */
  async enabledRowLabels(within: Locator = this.root): Promise<string[]> {
    return within.locator('.ant-form-item').evaluateAll((rows) =>
      rows
        .filter(
          (row) =>
            row.querySelector(
              '.ant-switch:not(.ant-switch-disabled), .ant-segmented:not(.ant-segmented-disabled),' +
                ' .ant-radio-button-wrapper:not(.ant-radio-button-wrapper-disabled), input:not([disabled])',
            ) !== null,
        )
        .map((row) => (row.querySelector('.ant-form-item-label') as HTMLElement | null)?.innerText ?? ''),
    )
  }

  // ---- radio groups ----------------------------------------------------------

  radio(row: Locator, option: string): Locator {
    return row
      .locator('.ant-radio-button-wrapper')
      .filter({ has: this.page.getByText(option, { exact: true }) })
  }

  async choose(label: string, option: string, within?: Locator) {
    await this.radio(this.row(label, within), option).click()
  }

  /** The chosen option's text, or "" when none is chosen. */
  async chosen(label: string, within?: Locator): Promise<string> {
    const checked = this.row(label, within).locator('.ant-radio-button-wrapper-checked')
    return (await checked.count()) ? (await checked.innerText()).trim() : ''
  }

  async options(label: string, within?: Locator): Promise<string[]> {
    return (await this.row(label, within).locator('.ant-radio-button-wrapper').allInnerTexts()).map((t) => t.trim())
  }

  // ---- switches ----------------------------------------------------------------

  switchOf(label: string, within?: Locator): Locator {
    return this.row(label, within).getByRole('switch')
  }

  async isOn(label: string, within?: Locator): Promise<boolean> {
    return (await this.switchOf(label, within).getAttribute('aria-checked')) === 'true'
  }

  // ---- colour groups -------------------------------------------------------------

  chip(label: string, position: number, within?: Locator): Locator {
    return this.row(label, within).locator('.ant-segmented-item').nth(position)
  }

  /** Position of the chosen colour, -1 when none is chosen. */
  async chosenChip(label: string, within?: Locator): Promise<number> {
    return this.row(label, within)
      .locator('.ant-segmented-item')
      .evaluateAll((items) => items.findIndex((i) => i.classList.contains('ant-segmented-item-selected')))
  }

  // ---- sliders and number boxes ---------------------------------------------------

  /** The number a slider row or number box shows at rest. */
  async number(label: string, within?: Locator): Promise<string> {
    return this.row(label, within).locator('.x-input-number__box--rest input').inputValue()
  }

  /** Types `value` into the row's number box and confirms it with Enter. */
  async enterNumber(label: string, value: number, within?: Locator) {
    const row = this.row(label, within)
    await row.locator('.x-input-number__box--rest').click()
    const box = row.locator('.x-input-number input').first()
    await box.fill(String(value))
    await box.press('Enter')
  }

  /**
   * Drags the row's slider knob by `steps` steps of a 0..`range` slider (negative:
   * towards the minimum), in several pointer moves as a hand would.
   */
  async dragSlider(label: string, steps: number, range = 100, within?: Locator) {
    const row = this.row(label, within)
    const rail = await row.locator('.free-slider__rail').boundingBox()
    const knob = await row.locator('.free-slider__knob').boundingBox()
    if (!rail || !knob) throw new Error(`slider "${label}" is not drawn`)
    // A fifth of a step more than asked, so that rounding lands on the step.
    const dx = (rail.width / range) * (steps + 0.2 * Math.sign(steps))
    const x = knob.x + knob.width / 2
    const y = knob.y + knob.height / 2
    const mouse = this.page.mouse
    await mouse.move(x, y)
    await mouse.down()
    await mouse.move(x + dx / 2, y, { steps: 4 })
    await mouse.move(x + dx, y, { steps: 4 })
    await mouse.up()
  }

  // ---- drop-down lists, text boxes and address entries ------------------------------

  /** Opens the row's drop-down list and picks `option`. */
  async select(label: string, option: string, within?: Locator) {
    const row = this.row(label, within)
    await row.locator('.ant-select-selector').click()
    // The list of this box, not one still fading out after an earlier choice.
    const list = await row.getByRole('combobox').getAttribute('aria-controls')
    await this.page
      .locator('.ant-select-dropdown', { has: this.page.locator(`[id="${list}"]`) })
      .locator('.ant-select-item-option')
      .filter({ has: this.page.getByText(option, { exact: true }) })
      .click()
  }

  /** The drop-down list's shown choice, or "" when none is chosen. */
  async selected(label: string, within?: Locator): Promise<string> {
    const item = this.row(label, within).locator('.ant-select-selection-item')
    return (await item.count()) ? (await item.innerText()).trim() : ''
  }

  /** Types `value` into the row's text box (`XInput`) and confirms it with Enter. */
  async enterText(label: string, value: string, within?: Locator) {
    const row = this.row(label, within)
    await row.locator('.x-input__box--rest').click()
    const box = row.locator('input.x-input__box:not(.x-input__box--rest)')
    await box.fill(value)
    await box.press('Enter')
  }

  /** The text a row's `XInput` shows at rest. */
  async text(label: string, within?: Locator): Promise<string> {
    return this.row(label, within).locator('.x-input__box--rest').inputValue()
  }

  /** Fills the row's address boxes (IP or MAC) one by one and confirms with Enter. */
  async enterAddress(label: string, parts: string[], within?: Locator) {
    const boxes = this.row(label, within).locator('.boxed-input__box')
    for (const [i, part] of parts.entries()) await boxes.nth(i).fill(part)
    await boxes.nth(parts.length - 1).press('Enter')
  }

  /** The parts an address entry shows, box by box. */
  async address(label: string, within?: Locator): Promise<string[]> {
    return this.row(label, within)
      .locator('.boxed-input__box')
      .evaluateAll((boxes) => boxes.map((b) => (b as HTMLInputElement).value))
  }

  /** Clicks the row's slider rail at `fraction` (0..1) of its length from the left end. */
  async clickRail(label: string, fraction: number, within?: Locator) {
    const rail = await this.row(label, within).locator('.free-slider__rail').boundingBox()
    if (!rail) throw new Error(`slider "${label}" is not drawn`)
    await this.page.mouse.click(rail.x + rail.width * fraction, rail.y + rail.height / 2)
  }

  // ---- UMD label editor ---------------------------------------------------------------

  umdTabs(): Locator {
    return this.root.getByRole('tab')
  }

  /** The content of the UMD tab shown now. */
  get activeUmd(): Locator {
    return this.root.locator('.ant-tabs-tabpane-active')
  }

  umdText(within: Locator = this.activeUmd): Locator {
    return within.getByRole('textbox', { name: 'UMD Data' })
  }

  umdSend(within: Locator = this.activeUmd): Locator {
    return within.getByRole('button', { name: 'send' })
  }
}
