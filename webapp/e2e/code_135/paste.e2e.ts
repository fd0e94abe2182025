// Pasting one code 135 monitor onto another: the target gets a read and then
// every command of the copy list with the source's values (a one-value
// source and tally among them), and shows them when opened.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import {
  CMD,
  expectShown,
  freshPage,
  openOnLan,
  pasteOnto,
  runSteps,
  settledShot,
  type Opened,
  type Shown,
  type Step,
} from '../code_6/steps'

const SOURCE = { ip: '127.0.0.5', id: 3 }
const TARGET = { ip: '127.0.0.8', id: 6 }
const READ = 0xfe

let server: RunningServer
let source: Devsim
let target: Devsim
let browser: Browser
let operator: Opened

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE.ip, '--code', '135', '--id', String(SOURCE.id)])
  target = await Devsim.start(['--bind', TARGET.ip, '--code', '135', '--id', String(TARGET.id)])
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

interface Edit {
  page: string
  cmd: number
  step: Step
  /** What the target's page shows after the paste. */
  shows: Shown
}

// One change per page of the source; each payload is also what the paste sends.
const edits: Edit[] = [
  {
    page: 'Picture',
    cmd: CMD.picture,
    step: { act: { number: 'Sharpness', value: 64 }, data: [50, 50, 50, 50, 64, 80, 1] },
    shows: { number: 'Sharpness', is: '64' },
  },
  {
    page: 'Marker',
    cmd: CMD.marker,
    step: { act: { radio: 'Aspect Marker', option: '2.0X' }, data: [0x00, 0x80, 0x02] },
    shows: { radio: 'Aspect Marker', is: '2.0X' },
  },
  {
    page: 'Function',
    cmd: CMD.funcs,
    step: { act: { radio: 'Full Mode', option: 'RGB' }, data: [0, 0, 0, 0, 0x03] },
    shows: { radio: 'Full Mode', is: 'RGB' },
  },
  {
    page: 'Source',
    cmd: CMD.source,
    step: { act: { radio: 'Source', option: 'HDMI' }, data: [0x07] },
    shows: { radio: 'Source', is: 'HDMI' },
  },
  {
    page: 'Audio',
    cmd: CMD.audio,
    step: { act: { radio: 'Audio Left Out', option: 'CH3&CH4' }, data: [30, 0x00, 0x01] },
    shows: { radio: 'Audio Left Out', is: 'CH3&CH4' },
  },
  {
    page: 'UMD',
    cmd: CMD.umd,
    step: { act: { chip: 'Tally', position: 2 }, data: [0x20] },
    shows: { chip: 'Tally', position: 2 },
  },
]

// The copy list's order, which differs from the menu's.
const COPY_ORDER = [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd]

describe('pasting between two code 135 monitors', () => {
  it('the target receives every command of the copy list and shows the source values', async () => {
    const { main, panel } = operator
    for (const e of edits) {
      await main.menuEntry(e.page).click()
      await runSteps(panel, source, { cmd: e.cmd, id: SOURCE.id, screen: 1 }, [e.step])
    }

    const from = target.mark()
    await pasteOnto(main, TARGET.ip)
    const expected = [
      { cmd: READ, screen: 1, data: [] as number[] },
      ...COPY_ORDER.map((cmd) => ({ cmd, screen: 1, data: edits.find((e) => e.cmd === cmd)!.step.data })),
    ]
    await expect.poll(() => target.received().length - from, { timeout: 15_000 }).toBeGreaterThanOrEqual(expected.length)
    const got = target.received().slice(from)
    expect(got.map((r) => ({ cmd: r.cmd, screen: r.screen, data: r.data }))).toEqual(expected)
    expect(got.every((r) => r.id === TARGET.id)).toBe(true)

    await main.copyButton.click()
    await main.deviceRow(TARGET.ip).click()
    await expect.poll(() => main.deviceName.innerText(), { timeout: 30_000 }).toContain(`DEVSIM 135-${TARGET.id}`)
    for (const e of edits) {
      await main.menuEntry(e.page).click()
      await expectShown(panel, [e.shows])
    }
    await settledShot(main.page, 'code_135-paste-target')
    expect(operator.errors).toEqual([])
  })
})
