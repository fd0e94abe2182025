import type { Locator, Page } from 'playwright-core'

/** The preset library: the "Presets" button of the Operate card and its drawer. */
export class PresetDrawer {
  constructor(readonly page: Page) {}

  get openButton(): Locator {
    return this.page.locator('.preset-library__open')
  }

  get root(): Locator {
    return this.page.locator('.ant-drawer-content:visible')
  }

  async open() {
    await this.openButton.click()
    await this.root.waitFor()
  }

  async close() {
    await this.root.locator('.ant-drawer-close').click()
    await this.root.waitFor({ state: 'hidden' })
  }

  /** Saves the current screen under `name` and waits for its row. */
  async save(name: string) {
    await this.root.getByRole('textbox', { name: 'Preset name' }).fill(name)
    await this.root.getByRole('button', { name: 'Save as preset' }).click()
    await this.row(name).waitFor({ timeout: 10_000 })
  }

  /** A preset's row, in the library or among the automatic ones. */
  row(name: string): Locator {
    return this.root.locator(`.preset-row[data-preset="${name}"]`)
  }

  /** The rows of the library (the operator's presets of this device type). */
  get libraryRows(): Locator {
    return this.root.locator('.preset-library__library .preset-row')
  }

  /** The rows of the automatic presets. */
  get undoRows(): Locator {
    return this.root.locator('.preset-library__undo .preset-row')
  }

  get apply(): Locator {
    return this.root.locator('.preset-apply')
  }

  /** Chooses a preset for applying. */
  async choose(name: string) {
    await this.row(name).getByRole('button', { name: 'Apply' }).click()
    await this.apply.waitFor()
  }

  /** The outcome tags of the last apply, one per target screen, in order. */
  async outcomes(): Promise<string[]> {
    return this.apply.locator('.preset-apply__target .ant-tag').allTextContents()
  }

  /** Uploads a file through the import button's file field. */
  async importFile(name: string, content: string) {
    await this.root.locator('input[data-test="preset-file"]').setInputFiles({
      name,
      mimeType: 'application/json',
      buffer: Buffer.from(content),
    })
  }

  /** Exports a preset and gives the downloaded file's name and text. */
  async exportFile(name: string): Promise<{ file: string; text: string }> {
    const [download] = await Promise.all([
      this.page.waitForEvent('download'),
      this.row(name).getByRole('button', { name: 'Export' }).click(),
    ])
    const stream = await download.createReadStream()
    const chunks: Buffer[] = []
    for await (const c of stream) chunks.push(c as Buffer)
    return { file: download.suggestedFilename(), text: Buffer.concat(chunks).toString('utf8') }
  }
}
