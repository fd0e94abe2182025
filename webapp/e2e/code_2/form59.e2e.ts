// A code 2 monitor whose "read" reply has 59 values: no byte 14, everything
// after it one index lower, and an on/off level meter in byte 12. The app must
// place every field by the reply's length.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import type { PanelPage } from '../pages/PanelPage'
import { CMD, openSession, reopen, showPage, type Session } from './session'

const IP = '127.0.0.2'

let server: RunningServer
let sim: Devsim
let browser: Browser
let s: Session

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  sim = await Devsim.start(['--bind', IP, '--code', '2', '--id', '1', '--screens', '1,2', '--code2-form', '59'])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, IP)
})

afterAll(async () => {
  await s?.close()
  await browser?.close()
  await sim?.stop()
  await server?.stop()
})

/** Text of a card with its NUL padding taken off. */
async function cardText(card: 'inputSignal' | 'deviceName'): Promise<string> {
  return (await s.main[card].innerText()).replace(/\0/g, '').trim()
}

/** Changes whose fields sit past the missing byte (or in the byte that changes meaning), each with the array its command must carry. */
const CHANGES: Array<{
  name: string
  page: string
  act: (p: PanelPage) => Promise<void>
  cmd: number
  data: number[]
  look: (p: PanelPage) => Promise<unknown>
  shows: unknown
}> = [
  {
    name: 'Function Aspect 2.35:1',
    page: 'Function',
    act: (p) => p.choose('Aspect', '2.35:1'),
    cmd: CMD.funcs,
    data: [3, 0, 0, 0, 0],
    look: (p) => p.chosen('Aspect'),
    shows: '2.35:1',
  },
  {
    name: 'Function Histogram RGB',
    page: 'Function',
    act: (p) => p.choose('Histogram', 'RGB'),
    cmd: CMD.funcs,
    data: [3, 0, 0, 2 << 3, 0],
    look: (p) => p.chosen('Histogram'),
    shows: 'RGB',
  },
  {
    // The short layout's level meter is bit 4 of the second value; no fourth value.
    name: 'Audio Level Meter switched on',
    page: 'Audio',
    act: (p) => p.switchOf('Level Meter').click(),
    cmd: CMD.audio,
    data: [30, 0x10, 0],
    look: (p) => p.isOn('Level Meter'),
    shows: true,
  },
  {
    name: 'UMD Tally Yellow',
    page: 'UMD',
    act: (p) => p.chip('Tally', 3).click(),
    cmd: CMD.umd,
    data: [(3 << 4) | 0x08, ...new Array(16).fill(0), 0, 0xf0],
    look: (p) => p.chosenChip('Tally'),
    shows: 3,
  },
]

describe('code 2 with the 59-value reply', () => {
  it('shows the texts, the UMD enable and the on/off level meter from their shifted places', async () => {
    await expect.poll(() => cardText('inputSignal')).toBe('1920x1080p59.94')
    expect(await cardText('deviceName')).toBe('DEVSIM 2-1')
    await showPage(s, 'UMD')
    await expect.poll(() => s.panel.isOn('UMD', s.panel.activeUmd)).toBe(true)
    await showPage(s, 'Audio')
    expect(await s.panel.options('Level Meter')).toEqual([])
    expect(await s.panel.isOn('Level Meter')).toBe(false)
    expect(await s.panel.number('Volume')).toBe('30')
    await shot(s.page, 'code2-form59-audio')
  })

  it('changes past the missing byte are written and read back in place', async () => {
    for (const c of CHANGES) {
      await showPage(s, c.page)
      const mark = sim.mark()
      await c.act(s.panel)
      const got = await sim.waitFor((r) => r.cmd === c.cmd, 10_000, mark)
      expect(got.data, c.name).toEqual(c.data)
    }
    await reopen(s, server.url, IP)
    for (const c of CHANGES) {
      await showPage(s, c.page)
      await expect.poll(() => c.look(s.panel), { timeout: 10_000, message: c.name }).toEqual(c.shows)
    }
    expect(await cardText('deviceName')).toBe('DEVSIM 2-1')
    expect(s.errors).toEqual([])
  })

  it('shows the multiview sources, the last bytes of the reply, in quad', async () => {
    await showPage(s, 'Source')
    const mark = sim.mark()
    await s.panel.choose('MV Mode', 'Quad')
    expect((await sim.waitFor((r) => r.cmd === CMD.source, 10_000, mark)).data).toEqual([0x10, 0x10, 0x32])
    // The four sources came with the last read: 0, 1, 2 and 3 as the monitor starts.
    const shown = await Promise.all([1, 2, 3, 4].map((n) => s.panel.chosen(`MV${n} Source`)))
    expect(shown).toEqual(['SDI1', 'SDI2', 'SDI3', 'SDI4'])
    await shot(s.page, 'code2-form59-source')
  })
})
