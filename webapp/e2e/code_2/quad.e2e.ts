// Quad mode of a code 2 monitor: choosing "Quad" on the Source page hides the
// rows a four-window screen cannot use on every page, disables the Marker page,
// turns the level meter into a switch and offers four UMD tabs; "Off" restores
// everything. A monitor that reports quad opens that way too.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { CMD, openSession, reopen, showPage, type Session } from './session'

const IP = '127.0.0.2'
const MARKER_ROWS = ['Center Marker', 'Marker Color', 'Aspect Marker', 'Safety Marker', 'Aspect  Mat.', 'Thickness']

/** What each page shows in and out of quad mode (a 60-value monitor). */
const LAYOUTS = [
  {
    page: 'Source',
    single: ['MV Mode', 'Source'],
    quad: ['MV Mode', 'MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source'],
  },
  {
    page: 'Function',
    single: ['Scan', 'Overscan', 'Freeze', 'Aspect', 'H/V Delay', 'CheckField', 'Timecode', 'ColorBar', 'Vector',
      'Peaking', 'Exposure', 'Wave', 'Histogram', 'FalseColor'],
    quad: ['CheckField', 'Timecode', 'Peaking', 'Exposure', 'FalseColor'],
  },
  {
    page: 'Audio',
    single: ['Volume', 'Level Meter', 'Audio Vector', 'Vector CH', 'Audio Left Out', 'Audio Right Out'],
    quad: ['Volume', 'Level Meter'],
  },
]

let server: RunningServer
let sim: Devsim
let browser: Browser
let s: Session

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  sim = await Devsim.start(['--bind', IP, '--code', '2', '--id', '1', '--screens', '1,2'])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, IP)
})

afterAll(async () => {
  await s?.close()
  await browser?.close()
  await sim?.stop()
  await server?.stop()
})

/** Checks every page against quad mode being on or off. */
async function expectPages(quad: boolean) {
  for (const { page, single, quad: inQuad } of LAYOUTS) {
    await showPage(s, page)
    await expect.poll(() => s.panel.rowLabels(), { message: page }).toEqual(quad ? inQuad : single)
  }
  await showPage(s, 'Audio')
  // In quad the five-way level meter becomes an on/off switch.
  expect(await s.panel.row('Level Meter').getByRole('switch').count()).toBe(quad ? 1 : 0)
  expect(await s.panel.options('Level Meter')).toEqual(quad ? [] : ['OFF', '2CH', '4CH', '8CH', '16CH'])

  await showPage(s, 'Marker')
  expect(await s.panel.rowLabels()).toEqual(MARKER_ROWS)
  await expect.poll(() => s.panel.enabledRowLabels()).toEqual(quad ? [] : MARKER_ROWS)
  // The values stay visible while the rows take no input.
  expect(await s.panel.chosen('Thickness')).toBe('2')

  await showPage(s, 'UMD')
  expect(await s.panel.umdTabs().allInnerTexts()).toEqual(quad ? ['UMD 1', 'UMD 2', 'UMD 3', 'UMD 4'] : ['UMD 1'])
}

describe('code 2 quad mode', () => {
  it('starts single: every row shown and enabled', async () => {
    await expectPages(false)
  })

  it('choosing Quad writes MVMode and hides or disables at once on every page', async () => {
    await showPage(s, 'Source')
    const before = sim.mark()
    await s.panel.choose('MV Mode', 'Quad')
    const got = await sim.waitFor((r) => r.cmd === CMD.source, 10_000, before)
    expect(got.data).toEqual([0x10, 0x10, 0x32])
    expect(await s.panel.chosen('MV2 Source')).toBe('SDI2')
    await shot(s.page, 'code2-quad-source')
    await expectPages(true)
    await shot(s.page, 'code2-quad-umd')
  })

  it('a monitor that reports quad opens in quad', async () => {
    await reopen(s, server.url, IP)
    await expectPages(true)
  })

  it('quad rows write their own bytes and the disabled Marker page sends nothing', async () => {
    const before = sim.mark()
    await showPage(s, 'Marker')
    // Clicks a person can still make on the greyed rows.
    await s.panel.radio(s.panel.row('Thickness'), '7').click({ force: true })
    await s.panel.chip('Marker Color', 2).click({ force: true })

    await showPage(s, 'Source')
    let mark = sim.mark()
    await s.panel.choose('MV2 Source', 'HDMI')
    expect((await sim.waitFor((r) => r.cmd === CMD.source, 10_000, mark)).data).toEqual([0x10, 0x50, 0x32])

    await showPage(s, 'Audio')
    mark = sim.mark()
    await s.panel.switchOf('Level Meter').click()
    expect((await sim.waitFor((r) => r.cmd === CMD.audio, 10_000, mark)).data).toEqual([30, 0, 0, 1])

    await showPage(s, 'UMD')
    await s.panel.umdTabs().filter({ hasText: 'UMD 3' }).click()
    mark = sim.mark()
    await s.panel.switchOf('UMD', s.panel.activeUmd).click()
    // UMD 3's enable is bit 7 of byte 17; the switch's write carries no UMD's text (flag 15).
    expect((await sim.waitFor((r) => r.cmd === CMD.umd, 10_000, mark)).data).toEqual([
      0x08, ...new Array(16).fill(0), 0x80, 0xf0,
    ])
    mark = sim.mark()
    await s.panel.umdText().fill('Q3')
    await s.panel.umdText().press('Enter')
    // A confirmed text on the third tab belongs to UMD 3: flag 2.
    expect((await sim.waitFor((r) => r.cmd === CMD.umd, 10_000, mark)).data).toEqual([
      0x08, 0x51, 0x33, ...new Array(14).fill(0), 0x80, 0x20,
    ])

    expect(sim.receivedCmd(CMD.marker, before)).toEqual([])
  })

  it('choosing Off restores every page', async () => {
    await showPage(s, 'Source')
    const before = sim.mark()
    await s.panel.choose('MV Mode', 'Off')
    const got = await sim.waitFor((r) => r.cmd === CMD.source, 10_000, before)
    expect(got.data).toEqual([0x00, 0x50, 0x32])
    await expectPages(false)
    await shot(s.page, 'code2-quad-off-umd')
    expect(s.errors).toEqual([])
  })
})
