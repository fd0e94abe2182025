// One control of each kind on each page of a code 2 monitor: operate it, check
// the bytes the monitor received, then reload the app and open the monitor
// again, so that what the page shows can only have come back from the monitor.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import type { PanelPage } from '../pages/PanelPage'
import { CMD, openSession, reopen, showPage, type Session } from './session'

/** One operation of one control, the whole array it must send, and what the page shows for it afterwards. */
export interface Step {
  name: string
  act: (p: PanelPage) => Promise<void>
  /** The whole data array the monitor must receive (steps of a page add up); null: nothing may be sent. */
  data: number[] | null
  shown: (p: PanelPage) => Promise<unknown>
  shows: unknown
}

export interface PageCase {
  /** Menu title of the page. */
  page: string
  cmd: number
  steps: Step[]
}

/*
 * A fresh simulated monitor starts as: picture levels 50, BackLight 80,
 * ColorTemp 1 ("5500K"), Thickness 2, Volume 30, multiview sources 0, 1, 2, 3,
 * "UMD 1" on and white, everything else 0. Its reply has 60 values, so the
 * record has `LevelMeterNew` and the "audio" write has four values. Each page
 * writes its own command only, so the pages can run in any order.
 */
const UMD_TEXT = (text: string) => [...text].map((c) => c.charCodeAt(0)).concat(new Array(16 - text.length).fill(0))
const NO_TEXT = UMD_TEXT('')

export const PICTURE_MARKER_FUNCTION: PageCase[] = [
  {
    page: 'Picture',
    cmd: CMD.picture,
    steps: [
      {
        name: 'Brightness slider dragged ten steps up',
        act: (p) => p.dragSlider('Brightness', 10),
        data: [60, 50, 50, 50, 50, 80, 1],
        shown: (p) => p.number('Brightness'),
        shows: '60',
      },
      {
        name: 'Contrast typed into its number box',
        act: (p) => p.enterNumber('Contrast', 73),
        data: [60, 73, 50, 50, 50, 80, 1],
        shown: (p) => p.number('Contrast'),
        shows: '73',
      },
      {
        name: 'Saturation rail clicked at 80% runs there and sends once',
        act: (p) => p.clickRail('Saturation', 0.8),
        data: [60, 73, 80, 50, 50, 80, 1],
        shown: (p) => p.number('Saturation'),
        shows: '80',
      },
      {
        name: 'Color Temp radio 9300K',
        act: (p) => p.choose('Color Temp', '9300K'),
        data: [60, 73, 80, 50, 50, 80, 4],
        shown: (p) => p.chosen('Color Temp'),
        shows: '9300K',
      },
      {
        name: 'Color Temp 9300K clicked again sends nothing',
        act: (p) => p.choose('Color Temp', '9300K'),
        data: null,
        shown: (p) => p.chosen('Color Temp'),
        shows: '9300K',
      },
      {
        name: 'Contrast confirmed unchanged is sent all the same',
        act: (p) => p.enterNumber('Contrast', 73),
        data: [60, 73, 80, 50, 50, 80, 4],
        shown: (p) => p.number('Contrast'),
        shows: '73',
      },
    ],
  },
  {
    page: 'Marker',
    cmd: CMD.marker,
    steps: [
      {
        name: 'Center Marker switched on (bit 3)',
        act: (p) => p.switchOf('Center Marker').click(),
        data: [0x08, 0, 2],
        shown: (p) => p.isOn('Center Marker'),
        shows: true,
      },
      {
        name: 'Marker Color chip Blue',
        act: (p) => p.chip('Marker Color', 3).click(),
        data: [0x08 | 3, 0, 2],
        shown: (p) => p.chosenChip('Marker Color'),
        shows: 3,
      },
      {
        name: 'Aspect Marker radio Grid (high nibble)',
        act: (p) => p.choose('Aspect Marker', 'Grid'),
        data: [0x0b, 9 << 4, 2],
        shown: (p) => p.chosen('Aspect Marker'),
        shows: 'Grid',
      },
      {
        name: 'Thickness radio 15 (whole low nibble)',
        act: (p) => p.choose('Thickness', '15'),
        data: [0x0b, 9 << 4, 15],
        shown: (p) => p.chosen('Thickness'),
        shows: '15',
      },
    ],
  },
  {
    page: 'Function',
    cmd: CMD.funcs,
    steps: [
      {
        name: 'Freeze switched on (bit 7)',
        act: (p) => p.switchOf('Freeze').click(),
        data: [0x80, 0, 0, 0, 0],
        shown: (p) => p.isOn('Freeze'),
        shows: true,
      },
      {
        name: 'Aspect radio 256:135 (low nibble)',
        act: (p) => p.choose('Aspect', '256:135'),
        data: [0x88, 0, 0, 0, 0],
        shown: (p) => p.chosen('Aspect'),
        shows: '256:135',
      },
      {
        name: 'Timecode radio VITC (bits 2-3)',
        act: (p) => p.choose('Timecode', 'VITC'),
        data: [0x88, 0, 2 << 2, 0, 0],
        shown: (p) => p.chosen('Timecode'),
        shows: 'VITC',
      },
      {
        name: 'Wave radio RGB (bits 5-7)',
        act: (p) => p.choose('Wave', 'RGB'),
        data: [0x88, 0, 2 << 2, 4 << 5, 0],
        shown: (p) => p.chosen('Wave'),
        shows: 'RGB',
      },
      {
        name: 'Overscan switched on (last value, bit 5)',
        act: (p) => p.switchOf('Overscan').click(),
        data: [0x88, 0, 2 << 2, 4 << 5, 0x20],
        shown: (p) => p.isOn('Overscan'),
        shows: true,
      },
    ],
  },
]

export const SOURCE_AUDIO_UMD: PageCase[] = [
  {
    // Not HDMI: that would shorten the Audio page's channel lists.
    page: 'Source',
    cmd: CMD.source,
    steps: [
      {
        name: 'Source radio SFP keeps the multiview sources',
        act: (p) => p.choose('Source', 'SFP'),
        data: [4, 0x10, 0x32],
        shown: (p) => p.chosen('Source'),
        shows: 'SFP',
      },
    ],
  },
  {
    page: 'Audio',
    cmd: CMD.audio,
    steps: [
      {
        name: 'Volume slider dragged five steps down',
        act: (p) => p.dragSlider('Volume', -5),
        data: [25, 0, 0, 0],
        shown: (p) => p.number('Volume'),
        shows: '25',
      },
      {
        name: 'Level Meter radio 8CH goes in the fourth value',
        act: (p) => p.choose('Level Meter', '8CH'),
        data: [25, 0, 0, 3],
        shown: (p) => p.chosen('Level Meter'),
        shows: '8CH',
      },
      {
        name: 'Audio Vector switched on (bit 5)',
        act: (p) => p.switchOf('Audio Vector').click(),
        data: [25, 0x20, 0, 3],
        shown: (p) => p.isOn('Audio Vector'),
        shows: true,
      },
      {
        name: 'Vector CH radio CH15&CH16',
        act: (p) => p.choose('Vector CH', 'CH15&CH16'),
        data: [25, 0x27, 0, 3],
        shown: (p) => p.chosen('Vector CH'),
        shows: 'CH15&CH16',
      },
      {
        name: 'Audio Right Out radio CH12 (high nibble)',
        act: (p) => p.choose('Audio Right Out', 'CH12'),
        data: [25, 0x27, 11 << 4, 3],
        shown: (p) => p.chosen('Audio Right Out'),
        shows: 'CH12',
      },
    ],
  },
  {
    // Byte 0: tally in bits 4-5, "UMD 1" enable bit 3 and colour bits 0-2;
    // 16 text bytes; byte 18: `UMDFlag` in bits 4-7 (15: the text is no UMD's).
    page: 'UMD',
    cmd: CMD.umd,
    steps: [
      {
        name: 'Tally chip Green',
        act: (p) => p.chip('Tally', 2).click(),
        data: [(2 << 4) | 0x08, ...NO_TEXT, 0, 0xf0],
        shown: (p) => p.chosenChip('Tally'),
        shows: 2,
      },
      {
        name: 'Tally chip Green clicked again sends nothing',
        act: (p) => p.chip('Tally', 2).click(),
        data: null,
        shown: (p) => p.chosenChip('Tally'),
        shows: 2,
      },
      {
        name: 'UMD Color chip Magenta',
        act: (p) => p.chip('UMD Color', 6, p.activeUmd).click(),
        data: [(2 << 4) | 0x08 | 6, ...NO_TEXT, 0, 0xf0],
        shown: (p) => p.chosenChip('UMD Color', p.activeUmd),
        shows: 6,
      },
      {
        // The monitor never reports label texts: after reopening the box is empty.
        name: 'label text confirmed with Enter belongs to UMD 1',
        act: async (p) => {
          await p.umdText().fill('CAM 1')
          await p.umdText().press('Enter')
        },
        data: [(2 << 4) | 0x08 | 6, ...UMD_TEXT('CAM 1'), 0, 0x00],
        shown: (p) => p.umdText().inputValue(),
        shows: '',
      },
      {
        name: 'UMD switched off sends the typed text as no UMD\'s',
        act: (p) => p.switchOf('UMD', p.activeUmd).click(),
        data: [(2 << 4) | 6, ...UMD_TEXT('CAM 1'), 0, 0xf0],
        shown: (p) => p.isOn('UMD', p.activeUmd),
        shows: false,
      },
    ],
  },
]

const IP = '127.0.0.2'

/** Registers one test per page against one server, one simulated code 2 monitor and one browser. */
export function runPageCases(title: string, cases: PageCase[]) {
  describe(title, () => {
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

    it.each(cases)('$page page', async ({ page, cmd, steps }) => {
      await showPage(s, page)
      const start = sim.mark()
      for (const step of steps) {
        const before = sim.mark()
        await step.act(s.panel)
        // A step that sends nothing is caught by the count of writes at the end.
        if (step.data === null) continue
        const got = await sim.waitFor((r) => r.cmd === cmd, 10_000, before)
        expect({ id: got.id, screen: got.screen, data: got.data }, step.name).toEqual({
          id: 1,
          screen: 1,
          data: step.data,
        })
      }
      await shot(s.page, `code2-${page}-written`)

      // Reloaded and opened afresh, the page can only show what the monitor reports.
      await reopen(s, server.url, IP)
      await showPage(s, page)
      for (const step of steps) {
        await expect.poll(() => step.shown(s.panel), { timeout: 10_000, message: step.name }).toEqual(step.shows)
      }
      // One operation, one write: a slider drag sends once, not once per step.
      expect(sim.receivedCmd(cmd, start).map((r) => r.data)).toEqual(steps.flatMap((st) => (st.data ? [st.data] : [])))
      expect(s.errors).toEqual([])
    })
  })
}
