// Screenshots of the built application for looking at the layout:
//   node scripts/screenshots.mjs <base URL> <output folder>
// at 1920 and 1024 pixels wide, in each language (chosen through the language
// menu): the start screen, and a session with two simulated monitors on the
// LAN (the page's WebSocket and HTTP calls are answered inside the browser;
// nothing reaches a server or a network).
import { chromium } from 'playwright-core'

const [base = 'http://127.0.0.1:4173', out = '/tmp/corvane-shots'] = process.argv.slice(2)
// A third argument "quick" takes only the English pictures at 1920 pixels.
const quick = process.argv[4] === 'quick'
const languages = [['enUS', 'English'], ['zhCN', '简体中文'], ['esES', 'Español']].slice(0, quick ? 1 : 3)
const widths = [[1920, 1080], [1024, 768]].slice(0, quick ? 1 : 2)

const devices = [
  { deviceId: 1, deviceCode: 2, ip: '192.168.1.50', screens: [1] },
  { deviceId: 2, deviceCode: 135, ip: '192.168.1.51', screens: [1, 2] },
]

function readData(name) {
  const data = new Array(60).fill(0)
  const put = (at, text, len) => [...text.padEnd(len, ' ')].slice(0, len).forEach((c, i) => (data[at + i] = c.charCodeAt(0)))
  data[0] = 50
  put(21, '3G-SDI 1080p50', 18)
  put(39, name, 16)
  return data
}

async function simulate(page) {
  await page.route('**/version', (r) => r.fulfill({ json: { data: '1.0.15', message: 'OK' } }))
  await page.route('**/comlist', (r) => r.fulfill({ json: { data: ['COM1', 'COM3'], message: 'OK' } }))
  await page.route('**/labels', (r) => r.fulfill({ json: { data: { '192.168.1.50': 'Studio A main' }, message: 'OK' } }))
  await page.routeWebSocket(/\/lan$/, (ws) => {
    const reply = (o) => ws.send(Buffer.from(JSON.stringify({ code: 200, message: 'OK', data: [], ...o })))
    ws.onMessage((msg) => {
      const req = JSON.parse(typeof msg === 'string' ? msg : Buffer.from(msg).toString('utf8'))
      const targets = devices.filter((d) => !req.ip || d.ip === req.ip)
      for (const d of targets) {
        const head = { cmd: req.cmd, deviceId: d.deviceId, deviceCode: d.deviceCode, ip: d.ip, screenId: req.screenId ?? 0 }
        if (req.cmd === 'search') reply(head)
        if (req.cmd === 'read' && d.screens.includes(req.screenId)) reply({ ...head, data: readData(`Monitor ${d.deviceId}`) })
      }
      if (req.cmd === 'search' && !req.ip) reply({ cmd: 'broadcast', deviceId: 0, deviceCode: 0, ip: '', screenId: 0 })
    })
  })
}

async function chooseLanguage(page, name, width, height) {
  await page.locator('.lang-draw').hover()
  await page.getByRole('menuitem', { name }).click()
  await page.mouse.move(width / 2, height - 5)
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
try {
  for (const [width, height] of widths) {
    for (const [code, name] of languages) {
      const page = await browser.newPage({ viewport: { width, height } })
      await simulate(page)
      await page.goto(base, { waitUntil: 'networkidle' })
      await page.locator('.lang-draw').waitFor()
      if (code !== 'enUS') await chooseLanguage(page, name, width, height)
      await page.getByRole('tab', { name: 'RS422' }).click()
      await page.waitForTimeout(600)
      await page.screenshot({ path: `${out}/start-${width}-${code}.png` })

      await page.getByRole('tab', { name: 'LAN' }).click()
      await page.locator('.port-view .ant-btn-primary').click()
      const row = page.locator('.device-row__id', { hasText: '192.168.1.51' })
      await row.waitFor({ timeout: 8000 }).catch(async (e) => {
        await page.screenshot({ path: `${out}/failed-${width}-${code}.png` })
        throw e
      })
      await row.click()
      await page.locator('.screen-box').nth(1).waitFor({ timeout: 5000 })
      await page.mouse.move(width / 2, height - 5)
      await page.waitForTimeout(1500)
      await page.screenshot({ path: `${out}/device-${width}-${code}.png` })
      console.log(`${out}/{start,device}-${width}-${code}.png`)
      await page.close()
    }
  }
} finally {
  await browser.close()
}
