// Operates the sliders of the code 2 Picture page in a real browser and checks
// that each interaction sends one write, after it ends:
//   node e2e/panels/interact.mjs http://127.0.0.1:4317 /tmp/panel-shots
import { chromium } from 'playwright-core'
import assert from 'node:assert/strict'

const [base = 'http://127.0.0.1:4317', out = '/tmp/panel-shots'] = process.argv.slice(2)
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } })
  await page.goto(`${base}/e2e/panels/harness.html?code=2`)
  await page.getByRole('button', { name: 'Picture', exact: true }).click()
  const row = page.locator('.ant-form-item').filter({ hasText: 'Brightness' })
  const rail = row.getByRole('slider')
  await rail.waitFor()
  await page.waitForTimeout(500)
  const sent = () => page.evaluate(() => window.__sent.map((r) => `${r.cmd}:${r.data.join(',')}`))
  const box = await rail.boundingBox()
  const knob = await row.getByTestId('free-slider-knob').boundingBox()
  const perStep = box.width / 100

  // Drag 20 steps to the right, leaving the rail on the way.
  const x0 = knob.x + knob.width / 2
  const y0 = knob.y + knob.height / 2
  await page.mouse.move(x0, y0)
  await page.mouse.down()
  await page.mouse.move(x0 + 10 * perStep, y0 + 200, { steps: 5 })
  await page.mouse.move(x0 + 20 * perStep, y0, { steps: 5 })
  await page.screenshot({ path: `${out}/interact-dragging.png` })
  assert.deepEqual(await sent(), [], 'nothing is sent while dragging')
  assert.equal(await rail.getAttribute('aria-valuenow'), '70')
  await page.mouse.up()
  await page.waitForTimeout(100)
  assert.deepEqual(await sent(), ['picture:70,60,45,50,30,80,3'])
  assert.equal(await row.locator('input').inputValue(), '70')

  // A click on the rail at 25 % runs there and sends once at the end.
  await page.mouse.click(box.x + box.width * 0.25, box.y + box.height / 2)
  await page.waitForTimeout(100)
  assert.equal((await sent()).length, 1, 'the run has not ended yet')
  await page.waitForTimeout(500)
  assert.deepEqual((await sent()).slice(1), ['picture:25,60,45,50,30,80,3'])

  // Hovering the rail shows the scale marks.
  await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2)
  await page.waitForTimeout(700)
  const opacity = await row.locator('.free-slider__marks').evaluate((el) => getComputedStyle(el).opacity)
  assert.equal(opacity, '0.4')
  await page.screenshot({ path: `${out}/interact-hover.png` })

  // The number box: a confirmed entry is sent even when unchanged.
  await row.locator('input').click()
  await row.locator('input').fill('25')
  await row.locator('input').press('Enter')
  await page.waitForTimeout(100)
  assert.deepEqual((await sent()).slice(2), ['picture:25,60,45,50,30,80,3'])
  console.log('slider checks passed')
} finally {
  await browser.close()
}
