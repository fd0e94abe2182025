// Renders the main view's background picture (public/background.jpg) with the
// system Chromium: a dark blue-grey gradient with soft light spots and a faint grid.
import { chromium } from 'playwright-core'
import { fileURLToPath } from 'node:url'

const target = fileURLToPath(new URL('../public/background.jpg', import.meta.url))
const html = `<!DOCTYPE html><html><body style="margin:0">
<div style="width:1920px;height:1080px;position:relative;overflow:hidden;
  background:
    radial-gradient(ellipse 900px 600px at 18% 22%, rgba(14,147,236,0.35), transparent 70%),
    radial-gradient(ellipse 800px 700px at 85% 80%, rgba(40,118,229,0.28), transparent 70%),
    radial-gradient(ellipse 600px 400px at 70% 15%, rgba(255,255,255,0.06), transparent 70%),
    linear-gradient(135deg, #1b2430 0%, #2a3442 45%, #1d2633 100%);">
  <div style="position:absolute;inset:0;
    background-image:
      linear-gradient(rgba(255,255,255,0.035) 1px, transparent 1px),
      linear-gradient(90deg, rgba(255,255,255,0.035) 1px, transparent 1px);
    background-size: 48px 48px;"></div>
</div></body></html>`

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } })
await page.setContent(html)
await page.screenshot({ path: target, type: 'jpeg', quality: 82 })
await browser.close()
console.log(target)
