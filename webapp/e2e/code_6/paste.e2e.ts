// Pasting one code 6 monitor onto another: the target gets, per screen, a
// read and then every command of the copy list with the source screen's
// values, and shows them when opened.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { CMD, expectShown, freshPage, openOnLan, pasteOnto, runSteps, settledShot, type Opened, type Step } from './steps'

const SOURCE = { ip: '127.0.0.4', id: 2 }
const TARGET = { ip: '127.0.0.7', id: 5 }
const READ = 0xfe
const zeros = (n: number) => Array<number>(n).fill(0)

let server: RunningServer
let source: Devsim
let target: Devsim
let browser: Browser
let operator: Opened

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE.ip, '--code', '6', '--id', String(SOURCE.id), '--screens', '1,2'])
  target = await Devsim.start(['--bind', TARGET.ip, '--code', '6', '--id', String(TARGET.id), '--screens', '1,2'])
  browser = await launchBrowser()
  operator = await freshPage(browser, true)
  await openOnLan(operator.main, server.url, SOURCE.ip)
  await operator.main.searchIp(TARGET.ip)
  await operator.main.deviceRow(TARGET.ip).waitFor()
})

afterAll(async () => {
  await browser?.close()
  await source?.stop()
  await target?.stop()
  await server?.stop()
})

// Screen 1 of the source is changed on every page; screen 2 keeps the
// simulated monitor's start values.
const edits: { page: string; cmd: number; steps: Step[] }[] = [
  { page: 'Picture', cmd: CMD.picture, steps: [{ act: { number: 'Brightness', value: 20 }, data: [20, 50, 50, 50, 50, 80, 1] }] },
  { page: 'Marker', cmd: CMD.marker, steps: [{ act: { radio: 'Thickness', option: '9' }, data: [0, 0, 0x09] }] },
  { page: 'Function', cmd: CMD.funcs, steps: [{ act: { radio: 'FalseColor', option: 'ARRI' }, data: [0, 0, 0x20, 0, 0] }] },
  {
    page: 'Source',
    cmd: CMD.source,
    steps: [
      { act: { radio: 'MV Mode', option: 'Dual-1' }, data: [0x40, 0x10, 0x32] },
      { act: { radio: 'MV2 Source', option: 'SFP' }, data: [0x40, 0x40, 0x32] },
    ],
  },
  { page: 'Audio', cmd: CMD.audio, steps: [{ act: { radio: 'Audio Source', option: 'SDI2' }, data: [30, 0x01, 0] }] },
  {
    page: 'UMD',
    cmd: CMD.umd,
    steps: [
      { act: { chip: 'Tally', position: 1 }, data: [0x18, ...zeros(16), 0, 0xf0] },
      { act: { chip: 'UMD Color', position: 5 }, data: [0x1d, ...zeros(16), 0, 0xf0] },
      { act: { umdText: 'SRC' }, data: [0x1d, 83, 82, 67, ...zeros(13), 0, 0x00] },
    ],
  },
]

const pasted = (screen: number, writes: [number, number[]][]) => [
  { cmd: READ, screen, data: [] as number[] },
  ...writes.map(([cmd, data]) => ({ cmd, screen, data })),
]

// Per screen: a read, then the copy list in its order. The label bytes go
// along, but belong to no UMD of the target (owner 15).
const EXPECTED = [
  ...pasted(1, [
    [CMD.picture, [20, 50, 50, 50, 50, 80, 1]],
    [CMD.marker, [0, 0, 0x09]],
    [CMD.funcs, [0, 0, 0x20, 0, 0]],
    [CMD.source, [0x40, 0x40, 0x32]],
    [CMD.audio, [30, 0x01, 0]],
    [CMD.umd, [0x1d, 83, 82, 67, ...zeros(13), 0, 0xf0]],
  ]),
  ...pasted(2, [
    [CMD.picture, [50, 50, 50, 50, 50, 80, 1]],
    [CMD.marker, [0, 0, 0x02]],
    [CMD.funcs, [0, 0, 0, 0, 0]],
    [CMD.source, [0x00, 0x10, 0x32]],
    [CMD.audio, [30, 0, 0]],
    [CMD.umd, [0x08, ...zeros(16), 0, 0xf0]],
  ]),
]

describe('pasting between two code 6 monitors', () => {
  it('the target receives every command of the copy list per screen and shows the source values', async () => {
    const { main, panel } = operator
    for (const e of edits) {
      await main.menuEntry(e.page).click()
      await runSteps(panel, source, { cmd: e.cmd, id: SOURCE.id, screen: 1 }, e.steps)
    }

    const from = target.mark()
    await pasteOnto(main, TARGET.ip)
    await expect.poll(() => target.received().length - from, { timeout: 15_000 }).toBeGreaterThanOrEqual(EXPECTED.length)
    const got = target.received().slice(from)
    expect(got.map((r) => ({ cmd: r.cmd, screen: r.screen, data: r.data }))).toEqual(EXPECTED)
    expect(got.every((r) => r.id === TARGET.id)).toBe(true)
    await settledShot(main.page, 'code_6-paste-done')

    // Leave copy mode, then open the target: its screens read back what was pasted.
    await main.copyButton.click()
    await main.deviceRow(TARGET.ip).click()
    await expect.poll(() => main.deviceName.innerText(), { timeout: 30_000 }).toContain(`DEVSIM 6-${TARGET.id}`)
    await main.menuEntry('Picture').waitFor({ timeout: 30_000 })
    const shows: [string, Parameters<typeof expectShown>[1]][] = [
      ['Picture', [{ number: 'Brightness', is: '20' }]],
      ['Marker', [{ radio: 'Thickness', is: '9' }]],
      ['Function', [{ radio: 'FalseColor', is: 'ARRI' }]],
      ['Source', [{ radio: 'MV Mode', is: 'Dual-1' }, { radio: 'MV2 Source', is: 'SFP' }]],
      ['Audio', [{ radio: 'Audio Source', is: 'SDI2' }]],
      ['UMD', [{ chip: 'Tally', position: 1 }, { chip: 'UMD Color', position: 5 }]],
    ]
    for (const [page, want] of shows) {
      await main.menuEntry(page).click()
      await expectShown(panel, want)
    }
    await settledShot(main.page, 'code_6-paste-target')
    await main.screen(2).click()
    await main.menuEntry('Source').click()
    await expectShown(panel, [{ radio: 'MV Mode', is: 'Full Screen' }, { radio: 'Source', is: 'SDI1' }])
    expect(operator.errors).toEqual([])
  })
})
