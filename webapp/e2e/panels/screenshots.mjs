// Screenshots of every page of device codes 2, 6 and 135 at two window widths,
// taken from the harness build served by `vite preview`:
//   npx vite build --config e2e/panels/vite.config.ts
//   npx vite preview --config e2e/panels/vite.config.ts --port 4317 &
//   node e2e/panels/screenshots.mjs http://127.0.0.1:4317 /tmp/panel-shots
import { mkdirSync } from 'node:fs'
import { chromium } from 'playwright-core'

const [base = 'http://127.0.0.1:4317', out = '/tmp/panel-shots', only = ''] = process.argv.slice(2)
mkdirSync(out, { recursive: true })

const PAGES = ['Picture', 'Marker', 'Function', 'Source', 'Audio', 'UMD']
const DEVICES = [
  { name: 'code2', query: 'code=2' },
  { name: 'code2-quad', query: 'code=2&quad=1' },
  { name: 'code2-hdmi-short', query: 'code=2&hdmi=1&short=1' },
  { name: 'code6', query: 'code=6' },
  { name: 'code6-quad', query: 'code=6&quad=1' },
  { name: 'code135', query: 'code=135' },
]
const WINDOWS = [
  { width: 1920, height: 1080 },
  { width: 1024, height: 768 },
]

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
})
const errors = []
try {
  for (const win of WINDOWS) {
    const page = await browser.newPage({ viewport: win })
    page.on('pageerror', (e) => errors.push(`${page.url()}: ${e.message}`))
    page.on('console', (m) => m.type() === 'error' && errors.push(`${page.url()}: ${m.text()}`))
    for (const device of DEVICES) {
      if (only && !device.name.includes(only)) continue
      await page.goto(`${base}/e2e/panels/harness.html?${device.query}`)
      for (const kind of PAGES) {
        await page.getByRole('button', { name: kind, exact: true }).click()
        await page.locator('.operate-view__panel form').first().waitFor()
        await page.waitForTimeout(700)
        await page.screenshot({ path: `${out}/${device.name}-${kind}-${win.width}.png` })
      }
    }
    await page.close()
  }
} finally {
  await browser.close()
}
if (errors.length) {
  console.log(errors.join('\n'))
  process.exitCode = 1
}
