// The six pages of a code 135 monitor against a simulated one: every kind of
// control sends its command's whole payload (a one-value source and tally),
// a fresh page shows what the monitor reports back, and the audio output
// list follows the input.
import { beforeAll, describe, expect, it } from 'vitest'
import { useEnvironment } from '../support/environment'
import {
  CMD,
  expectShown,
  freshPage,
  openOnLan,
  runSteps,
  settledShot,
  type Opened,
  type Shown,
  type Step,
} from '../code_6/steps'

const IP = '127.0.0.5'
const ID = 3
const SCREEN = 1

const env = useEnvironment({ sims: [['--bind', IP, '--code', '135', '--id', String(ID)]] })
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
  rows?: string[]
  offers?: Record<string, string[]>
  steps: Step[]
  shows: Shown[]
}

const PAIRS_HDMI = ['CH1&CH2', 'CH3&CH4', 'CH5&CH6', 'CH7&CH8']
const PAIRS_SDI = [...PAIRS_HDMI, 'CH9&CH10', 'CH11&CH12', 'CH13&CH14', 'CH15&CH16']

// The simulated monitor starts with picture levels 50 (back light 80), colour
// temperature 1, thickness 2, volume 30, everything else 0. Each payload is
// the whole array after its step, earlier steps of the page included; no
// value is 90 (0x5A), which the reply parser takes for a frame start. The
// cases run in order: the Audio case finds the HDMI input the Source case chose.
const cases: PageCase[] = [
  {
    page: 'Picture',
    cmd: CMD.picture,
    offers: { 'Color Temp': ['6500K', '7500K', '9300K', 'User'] },
    steps: [
      { act: { number: 'Contrast', value: 35 }, data: [50, 35, 50, 50, 50, 80, 1] },
      { act: { drag: 'Tint', steps: -5 }, data: [50, 35, 50, 45, 50, 80, 1] },
      { act: { radio: 'Color Temp', option: 'User' }, data: [50, 35, 50, 45, 50, 80, 5] },
    ],
    shows: [
      { number: 'Contrast', is: '35' },
      { number: 'Tint', is: '45' },
      { number: 'Brightness', is: '50' },
      { radio: 'Color Temp', is: 'User' },
    ],
  },
  {
    page: 'Marker',
    cmd: CMD.marker,
    offers: {
      'Marker Color': ['Black', 'Red', 'Green', 'Blue', 'White'],
      Thickness: ['1', '2', '3', '4', '5', '6', '7'],
    },
    steps: [
      { act: { toggle: 'Center Marker' }, data: [0x08, 0x00, 0x02] },
      { act: { radio: 'Marker Color', option: 'Green' }, data: [0x0a, 0x00, 0x02] },
      { act: { radio: 'Aspect Marker', option: '1.5X' }, data: [0x0a, 0x70, 0x02] },
      { act: { radio: 'Safety Marker', option: '80%' }, data: [0x0a, 0x76, 0x02] },
      { act: { radio: 'Thickness', option: '7' }, data: [0x0a, 0x76, 0x07] },
    ],
    shows: [
      { switch: 'Center Marker', on: true },
      { radio: 'Marker Color', is: 'Green' },
      { radio: 'Aspect Marker', is: '1.5X' },
      { radio: 'Safety Marker', is: '80%' },
      { radio: 'Thickness', is: '7' },
    ],
  },
  {
    page: 'Function',
    cmd: CMD.funcs,
    rows: [
      'Scan', 'Overscan', 'Freeze', 'Aspect', 'H/V Delay', 'CheckField', 'Timecode', 'ColorBar',
      'Vector', 'Peaking', 'Exposure', 'Wave', 'Histogram', 'FalseColor', 'Full Mode',
    ],
    offers: { Wave: ['Off', 'Y', 'YCbCr', 'RGB'] },
    steps: [
      { act: { radio: 'Scan', option: 'Pixel To Pixel' }, data: [0x10, 0, 0, 0, 0] },
      { act: { radio: 'Aspect', option: '1.5X' }, data: [0x17, 0, 0, 0, 0] },
      { act: { toggle: 'Freeze' }, data: [0x97, 0, 0, 0, 0] },
      { act: { toggle: 'Vector' }, data: [0x97, 0x80, 0, 0, 0] },
      { act: { radio: 'ColorBar', option: '75%' }, data: [0x97, 0xc0, 0, 0, 0] },
      { act: { radio: 'CheckField', option: 'Mono' }, data: [0x97, 0xd0, 0, 0, 0] },
      { act: { radio: 'Timecode', option: 'VITC' }, data: [0x97, 0xd0, 0x08, 0, 0] },
      { act: { radio: 'H/V Delay', option: 'H/V' }, data: [0x97, 0xd0, 0x0b, 0, 0] },
      { act: { radio: 'FalseColor', option: 'ARRI' }, data: [0x97, 0xd0, 0x3b, 0, 0] },
      { act: { radio: 'Wave', option: 'Y' }, data: [0x97, 0xd0, 0x3b, 0x40, 0] },
      { act: { toggle: 'Histogram' }, data: [0x97, 0xd0, 0x3b, 0x48, 0] },
      { act: { toggle: 'Peaking' }, data: [0x97, 0xd0, 0x3b, 0x4c, 0] },
      { act: { radio: 'Full Mode', option: 'Audio' }, data: [0x97, 0xd0, 0x3b, 0x4c, 0x05] },
      { act: { toggle: 'Overscan' }, data: [0x97, 0xd0, 0x3b, 0x4c, 0x25] },
    ],
    shows: [
      { radio: 'Scan', is: 'Pixel To Pixel' },
      { radio: 'Aspect', is: '1.5X' },
      { switch: 'Freeze', on: true },
      { switch: 'Vector', on: true },
      { radio: 'ColorBar', is: '75%' },
      { radio: 'CheckField', is: 'Mono' },
      { radio: 'Timecode', is: 'VITC' },
      { radio: 'H/V Delay', is: 'H/V' },
      { radio: 'FalseColor', is: 'ARRI' },
      { radio: 'Wave', is: 'Y' },
      { switch: 'Histogram', on: true },
      { switch: 'Peaking', on: true },
      { switch: 'Exposure', on: false },
      { radio: 'Full Mode', is: 'Audio' },
      { switch: 'Overscan', on: true },
    ],
  },
  {
    page: 'Source',
    cmd: CMD.source,
    rows: ['Source'],
    offers: { Source: ['SDI', 'HDMI'] },
    steps: [{ act: { radio: 'Source', option: 'HDMI' }, data: [0x07] }],
    shows: [{ radio: 'Source', is: 'HDMI' }],
  },
  {
    page: 'Audio',
    cmd: CMD.audio,
    rows: ['Volume', 'Level Meter', 'Audio Left Out'],
    offers: { 'Audio Left Out': PAIRS_HDMI },
    steps: [
      { act: { number: 'Volume', value: 45 }, data: [45, 0, 0] },
      { act: { toggle: 'Level Meter' }, data: [45, 0x10, 0] },
      { act: { radio: 'Audio Left Out', option: 'CH7&CH8' }, data: [45, 0x10, 3] },
    ],
    shows: [
      { number: 'Volume', is: '45' },
      { switch: 'Level Meter', on: true },
      { radio: 'Audio Left Out', is: 'CH7&CH8' },
    ],
  },
  {
    page: 'UMD',
    cmd: CMD.umd,
    rows: ['Tally'],
    // One value: the tally in bits 4-5.
    steps: [
      { act: { chip: 'Tally', position: 3 }, data: [0x30] },
      { act: { chip: 'Tally', position: 1 }, data: [0x10] },
    ],
    shows: [{ chip: 'Tally', position: 1 }],
  },
]

describe('each page of a code 135 monitor', () => {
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
    const reader = await freshPage(env.browser, false)
    try {
      await openOnLan(reader.main, env.server.url, IP)
      for (const c of cases) {
        await reader.main.menuEntry(c.page).click()
        await expectShown(reader.panel, c.shows)
        await settledShot(reader.page, `code_135-${c.page.toLowerCase()}`)
      }
      // The HDMI input read back makes the output list the shorter one.
      await reader.main.menuEntry('Audio').click()
      await expect.poll(() => reader.panel.options('Audio Left Out')).toEqual(PAIRS_HDMI)
      expect(reader.errors).toEqual([])
    } finally {
      await reader.context.close()
    }
    // One write per operation: nothing sent twice, nothing sent by reading.
    for (const c of cases) {
      expect(env.sim.receivedCmd(c.cmd, start).map((r) => r.data)).toEqual(c.steps.map((s) => s.data))
    }
  })

  it('the audio output list has eight pairs on the SDI input, four on HDMI, and keeps the chosen pair', async () => {
    const { main, panel } = operator
    const source = { cmd: CMD.source, id: ID, screen: SCREEN }
    await main.menuEntry('Source').click()
    await runSteps(panel, env.sim, source, [{ act: { radio: 'Source', option: 'SDI' }, data: [0x00] }])
    await main.menuEntry('Audio').click()
    await expect.poll(() => panel.options('Audio Left Out')).toEqual(PAIRS_SDI)
    await expectShown(panel, [{ radio: 'Audio Left Out', is: 'CH7&CH8' }])
    await runSteps(panel, env.sim, { cmd: CMD.audio, id: ID, screen: SCREEN }, [
      { act: { radio: 'Audio Left Out', option: 'CH15&CH16' }, data: [45, 0x10, 7] },
    ])
    await main.menuEntry('Source').click()
    await runSteps(panel, env.sim, source, [{ act: { radio: 'Source', option: 'HDMI' }, data: [0x07] }])
    await main.menuEntry('Audio').click()
    await expect.poll(() => panel.options('Audio Left Out')).toEqual(PAIRS_HDMI)
    // A pair the HDMI list lacks is chosen by none of its buttons.
    await expectShown(panel, [{ radio: 'Audio Left Out', is: '' }])
    await runSteps(panel, env.sim, { cmd: CMD.audio, id: ID, screen: SCREEN }, [
      { act: { radio: 'Audio Left Out', option: 'CH1&CH2' }, data: [45, 0x10, 0] },
    ])
    expect(operator.errors).toEqual([])
  })
})
