// The six pages of a code 6 monitor against a simulated one: every kind of
// control sends its command's whole payload (reserved bytes zero), and a
// fresh page shows what the monitor reports back.
import { beforeAll, describe, expect, it } from 'vitest'
import { useEnvironment } from '../support/environment'
import { CMD, expectShown, freshPage, openOnLan, runSteps, settledShot, type Opened, type Shown, type Step } from './steps'

const IP = '127.0.0.4'
const ID = 2
const SCREEN = 1

const env = useEnvironment({ sims: [['--bind', IP, '--code', '6', '--id', String(ID)]] })
let operator: Opened
let start = 0

beforeAll(async () => {
  operator = await freshPage(env.browser, true)
  start = env.sim.mark()
  await openOnLan(operator.main, env.server.url, IP)
})

interface PageCase {
  page: string
  cmd: number
  /** Options a row offers, in order, where the page leaves some positions out. */
  offers?: Record<string, string[]>
  /** The rows in the order drawn, where the page has fewer than its kind elsewhere. */
  rows?: string[]
  steps: Step[]
  /** What the page shows once reloaded from the monitor. */
  shows: Shown[]
}

// The simulated monitor starts with picture levels 50 (back light 80), colour
// temperature 1, multiview inputs 0/1/2/3, thickness 2, volume 30, UMD 1 on
// in white, everything else 0. Each payload below is the whole array after
// its step, earlier steps of the page included. No value is 90 (0x5A): the
// reply parser takes that byte for the start of a frame and the monitor's
// answers to reads would be lost.
const cases: PageCase[] = [
  {
    page: 'Picture',
    cmd: CMD.picture,
    offers: { 'Color Temp': ['6500K', '7500K', '9300K', 'User'] },
    steps: [
      { act: { number: 'Brightness', value: 73 }, data: [73, 50, 50, 50, 50, 80, 1] },
      { act: { drag: 'BackLight', steps: 8 }, data: [73, 50, 50, 50, 50, 88, 1] },
      { act: { radio: 'Color Temp', option: '9300K' }, data: [73, 50, 50, 50, 50, 88, 4] },
    ],
    shows: [
      { number: 'Brightness', is: '73' },
      { number: 'BackLight', is: '88' },
      { number: 'Contrast', is: '50' },
      { radio: 'Color Temp', is: '9300K' },
    ],
  },
  {
    page: 'Marker',
    cmd: CMD.marker,
    offers: { Thickness: Array.from({ length: 15 }, (_, i) => String(i + 1)) },
    steps: [
      { act: { toggle: 'Center Marker' }, data: [0x08, 0x00, 0x02] },
      { act: { chip: 'Marker Color', position: 3 }, data: [0x0b, 0x00, 0x02] },
      { act: { radio: 'Aspect Marker', option: '2.0X MAG' }, data: [0x0b, 0x80, 0x02] },
      { act: { radio: 'Aspect  Mat.', option: '5' }, data: [0x0b, 0x80, 0x52] },
      { act: { radio: 'Thickness', option: '15' }, data: [0x0b, 0x80, 0x5f] },
    ],
    shows: [
      { switch: 'Center Marker', on: true },
      { chip: 'Marker Color', position: 3 },
      { radio: 'Aspect Marker', is: '2.0X MAG' },
      { radio: 'Aspect  Mat.', is: '5' },
      { radio: 'Thickness', is: '15' },
    ],
  },
  {
    page: 'Function',
    cmd: CMD.funcs,
    rows: ['Overscan', 'Freeze', 'Aspect', 'Peaking', 'Exposure', 'Histogram', 'FalseColor'],
    // The second value is reserved and stays 0 whatever is chosen.
    steps: [
      { act: { toggle: 'Freeze' }, data: [0x80, 0, 0, 0, 0] },
      { act: { radio: 'Aspect', option: '2.0X MAG' }, data: [0x87, 0, 0, 0, 0] },
      { act: { radio: 'FalseColor', option: 'RED' }, data: [0x87, 0, 0x30, 0, 0] },
      { act: { radio: 'Histogram', option: 'Color' }, data: [0x87, 0, 0x30, 0x18, 0] },
      { act: { toggle: 'Exposure' }, data: [0x87, 0, 0x30, 0x19, 0] },
      { act: { toggle: 'Overscan' }, data: [0x87, 0, 0x30, 0x19, 0x20] },
    ],
    shows: [
      { switch: 'Freeze', on: true },
      { radio: 'Aspect', is: '2.0X MAG' },
      { radio: 'FalseColor', is: 'RED' },
      { radio: 'Histogram', is: 'Color' },
      { switch: 'Exposure', on: true },
      { switch: 'Peaking', on: false },
      { switch: 'Overscan', on: true },
    ],
  },
  {
    page: 'Source',
    cmd: CMD.source,
    steps: [
      { act: { radio: 'Source', option: 'HDMI' }, data: [0x07, 0x10, 0x32] },
      { act: { radio: 'Vertical Screen Mode', option: 'Phone' }, data: [0x17, 0x10, 0x32] },
    ],
    shows: [
      { radio: 'MV Mode', is: 'Full Screen' },
      { radio: 'Source', is: 'HDMI' },
      { radio: 'Vertical Screen Mode', is: 'Phone' },
    ],
  },
  {
    page: 'Audio',
    cmd: CMD.audio,
    rows: ['Volume', 'Audio Source', 'Level Meter'],
    // The third value is reserved and stays 0.
    steps: [
      { act: { number: 'Volume', value: 64 }, data: [64, 0, 0] },
      { act: { radio: 'Audio Source', option: 'HDMI3' }, data: [64, 0x04, 0] },
      { act: { toggle: 'Level Meter' }, data: [64, 0x14, 0] },
    ],
    shows: [
      { number: 'Volume', is: '64' },
      { radio: 'Audio Source', is: 'HDMI3' },
      { switch: 'Level Meter', on: true },
    ],
  },
  {
    page: 'UMD',
    cmd: CMD.umd,
    // Tally and UMD 1 in the first value, 16 text bytes, UMDs 2 and 3, then
    // the text's owner (15: none) with UMD 4.
    steps: [
      { act: { chip: 'Tally', position: 2 }, data: [0x28, ...Array(16).fill(0), 0, 0xf0] },
      { act: { chip: 'UMD Color', position: 1 }, data: [0x29, ...Array(16).fill(0), 0, 0xf0] },
      { act: { toggle: 'UMD' }, data: [0x21, ...Array(16).fill(0), 0, 0xf0] },
      { act: { umdText: 'CAM 1' }, data: [0x21, 67, 65, 77, 32, 49, ...Array(11).fill(0), 0, 0x00] },
    ],
    shows: [
      { chip: 'Tally', position: 2 },
      { chip: 'UMD Color', position: 1 },
      { switch: 'UMD', on: false },
    ],
  },
]

describe('each page of a code 6 monitor', () => {
  it.each(cases)('$page: every kind of control sends the whole payload at once', async (c) => {
    const { main, panel, errors } = operator
    await main.menuEntry(c.page).click()
    if (c.rows) await expect.poll(() => panel.rowLabels()).toEqual(c.rows)
    for (const [row, options] of Object.entries(c.offers ?? {})) {
      await expect.poll(() => panel.options(row)).toEqual(options)
    }
    await runSteps(panel, env.sim, { cmd: c.cmd, id: ID, screen: SCREEN }, c.steps)
    expect(errors).toEqual([])
  })

  it('a fresh page shows on every page what the monitor reports', async () => {
    // It knows nothing but what the monitor answers to its reads.
    const reader = await freshPage(env.browser, false)
    try {
      await openOnLan(reader.main, env.server.url, IP)
      for (const c of cases) {
        await reader.main.menuEntry(c.page).click()
        await expectShown(reader.panel, c.shows)
        await settledShot(reader.page, `code_6-${c.page.toLowerCase()}`)
      }
      expect(reader.errors).toEqual([])
    } finally {
      await reader.context.close()
    }
    // One write per operation: nothing sent twice, nothing sent by reading.
    for (const c of cases) {
      expect(env.sim.receivedCmd(c.cmd, start).map((r) => r.data)).toEqual(c.steps.map((s) => s.data))
    }
  })
})
