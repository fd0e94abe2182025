// Copy and paste between two code 2 monitors: settings made on the first
// through its pages reach every screen of the second as the six writes of the
// copy list, and the second then reports the first's values.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim, type Received } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import type { PanelPage } from '../pages/PanelPage'
import { CMD, openByIp, openSession, showPage, type Session } from './session'

const SOURCE_IP = '127.0.0.2'
const TARGET_IP = '127.0.0.3'
const TARGET_ID = 2
/** A second target whose reply has 59 values: it takes three audio values, not four. */
const SHORT_IP = '127.0.0.4'
const SHORT_ID = 3
const WRITES = [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd]
const text = (t: string) => [...t].map((c) => c.charCodeAt(0)).concat(new Array(16 - t.length).fill(0))

/** Changes made on the source's screen 1, page by page. */
const SCREEN_1_CHANGES: Array<[page: string, act: (p: PanelPage) => Promise<void>]> = [
  ['Picture', (p) => p.enterNumber('Brightness', 61)],
  ['Picture', (p) => p.choose('Color Temp', 'User')],
  ['Marker', (p) => p.choose('Thickness', '9')],
  ['Function', (p) => p.choose('Aspect', '4:3')],
  ['Source', (p) => p.choose('Source', 'SDI2')],
  ['Audio', (p) => p.enterNumber('Volume', 44)],
  ['Audio', (p) => p.choose('Level Meter', '16CH')],
  ['UMD', (p) => p.chip('Tally', 1).click()],
  [
    'UMD',
    async (p) => {
      await p.umdText().fill('SRC')
      await p.umdText().press('Enter')
    },
  ],
]

/**
 * What the target must receive per screen, in the copy list's order. Screen 2
 * was changed only in Brightness, so it carries the monitor's initial values.
 * The pasted label belongs to no UMD of the target: flag 15 in byte 18.
 */
const PASTED: Record<number, number[][]> = {
  1: [
    [61, 50, 50, 50, 50, 80, 5],
    [0, 0, 9],
    [4, 0, 0, 0, 0],
    [1, 0x10, 0x32],
    [44, 0, 0, 4],
    [0x18, ...text('SRC'), 0, 0xf0],
  ],
  2: [
    [22, 50, 50, 50, 50, 80, 1],
    [0, 0, 2],
    [0, 0, 0, 0, 0],
    [0, 0x10, 0x32],
    [30, 0, 0, 0],
    [0x08, ...text(''), 0, 0xf0],
  ],
}

let server: RunningServer
let source: Devsim
let target: Devsim
let short: Devsim
let browser: Browser
let s: Session

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE_IP, '--code', '2', '--id', '1', '--screens', '1,2'])
  target = await Devsim.start(['--bind', TARGET_IP, '--code', '2', '--id', String(TARGET_ID), '--screens', '1,2'])
  short = await Devsim.start(['--bind', SHORT_IP, '--code', '2', '--id', String(SHORT_ID), '--screens', '1,2', '--code2-form', '59'])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, SOURCE_IP)
})

afterAll(async () => {
  await s?.close()
  await browser?.close()
  await source?.stop()
  await target?.stop()
  await short?.stop()
  await server?.stop()
})

const isWrite = (r: Received) => WRITES.includes(r.cmd as (typeof WRITES)[number])

describe('code 2 paste between devices', () => {
  it('each target receives every command of the copy list for each screen, and the source nothing', async () => {
    for (const [page, act] of SCREEN_1_CHANGES) {
      await showPage(s, page)
      const mark = source.mark()
      await act(s.panel)
      await source.waitFor(isWrite, 10_000, mark)
    }
    await s.main.screen(2).click()
    await showPage(s, 'Picture')
    let mark = source.mark()
    await s.panel.enterNumber('Brightness', 22)
    await source.waitFor((r) => r.cmd === CMD.picture && r.screen === 2, 10_000, mark)

    for (const ip of [TARGET_IP, SHORT_IP]) {
      await s.main.searchIp(ip)
      await s.main.deviceRow(ip).waitFor({ timeout: 10_000 })
    }
    await s.main.copyButton.click()
    await s.main.deviceRow(TARGET_IP).click()
    await s.main.deviceRow(SHORT_IP).click()
    mark = source.mark()
    const targetMark = target.mark()
    const shortMark = short.mark()
    await s.main.pasteButton.click()

    // Two screens, six writes each, one target after the other.
    await expect
      .poll(() => short.received().slice(shortMark).filter(isWrite).length, { timeout: 40_000 })
      .toBe(12)
    // "Copy" is disabled while the paste runs.
    await expect.poll(() => s.main.copyButton.isEnabled(), { timeout: 10_000 }).toBe(true)
    await shot(s.page, 'code2-paste-done')

    const writesTo = (sim: Devsim, from: number) =>
      sim
        .received()
        .slice(from)
        .filter(isWrite)
        .map((r) => ({ id: r.id, screen: r.screen, cmd: r.cmd, data: r.data }))
    const expected = (id: number, audioLength: number) =>
      [1, 2].flatMap((screen) =>
        WRITES.map((cmd, i) => ({
          id,
          screen,
          cmd,
          data: cmd === CMD.audio ? PASTED[screen][i].slice(0, audioLength) : PASTED[screen][i],
        })),
      )
    expect(writesTo(target, targetMark)).toEqual(expected(TARGET_ID, 4))
    expect(writesTo(short, shortMark)).toEqual(expected(SHORT_ID, 3))
    // Each target screen is read before it is written.
    const firstWrite = target.received().slice(targetMark).findIndex(isWrite)
    expect(target.received().slice(targetMark, targetMark + firstWrite).some((r) => r.cmd === CMD.read && r.screen === 1)).toBe(true)
    expect(source.received().slice(mark).filter(isWrite)).toEqual([])
  })

  it('the target then reports the source values on its pages', async () => {
    await s.main.copyButton.click() // leave copy mode, so a row click opens
    await openByIp(s.main, TARGET_IP)
    const checks: Array<[page: string, look: (p: PanelPage) => Promise<unknown>, shows: unknown]> = [
      ['Picture', (p) => p.number('Brightness'), '61'],
      ['Picture', (p) => p.chosen('Color Temp'), 'User'],
      ['Marker', (p) => p.chosen('Thickness'), '9'],
      ['Function', (p) => p.chosen('Aspect'), '4:3'],
      ['Source', (p) => p.chosen('Source'), 'SDI2'],
      ['Audio', (p) => p.number('Volume'), '44'],
      ['Audio', (p) => p.chosen('Level Meter'), '16CH'],
      ['UMD', (p) => p.chosenChip('Tally'), 1],
    ]
    for (const [page, look, shows] of checks) {
      await showPage(s, page)
      await expect.poll(() => look(s.panel), { timeout: 10_000, message: `${page}` }).toEqual(shows)
    }
    await s.main.screen(2).click()
    await showPage(s, 'Picture')
    await expect.poll(() => s.panel.number('Brightness'), { timeout: 10_000 }).toBe('22')
    await shot(s.page, 'code2-paste-target')
    expect(s.errors).toEqual([])
  })
})
