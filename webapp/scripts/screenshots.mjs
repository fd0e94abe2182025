// Screenshots of the built application for looking at the layout:
//   node scripts/screenshots.mjs <base URL> <output folder>
// at 1920 and 1024 pixels wide, in each language (chosen through the language menu).
import { chromium } from 'playwright-core'

const [base = 'http://127.0.0.1:4173', out = '/tmp/corvane-shots'] = process.argv.slice(2)
const languages = [['enUS', 'English'], ['zhCN', '简体中文'], ['esES', 'Español']]
const widths = [[1920, 1080], [1024, 768]]

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
try {
  for (const [width, height] of widths) {
    for (const [code, name] of languages) {
      const page = await browser.newPage({ viewport: { width, height } })
      await page.goto(base, { waitUntil: 'networkidle' })
      await page.locator('.lang-draw').waitFor()
      if (code !== 'enUS') {
        await page.locator('.lang-draw').hover()
        await page.getByRole('menuitem', { name }).click()
        await page.mouse.move(width / 2, height - 5)
      }
      await page.getByRole('tab', { name: 'RS422' }).click()
      await page.waitForTimeout(600)
      const file = `${out}/main-${width}-${code}.png`
      await page.screenshot({ path: file })
      console.log(file)
      await page.close()
    }
  }
} finally {
  await browser.close()
}
