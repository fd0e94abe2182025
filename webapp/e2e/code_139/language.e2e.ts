// Switching the language redraws the labels of a code 139 page at once: row
// labels, labels with a window number filled in, and translated options, while
// the chosen values stay and nothing is sent to the monitor.
import { beforeAll, describe, expect, it } from 'vitest'
import { shot } from '../support/browser'
import { CMD, showPage, useDevice } from '../code_138/session'
import { DEVICE } from './device'

interface Language {
  /** The language as the language menu names it. */
  menu: string
  /** The first ten row labels of the Function page. */
  rows: string[]
  mvMode: string[]
  /** The "Scan" row's label and its options. */
  scanRow: string
  scan: string[]
  /** Names the screenshot. */
  shot: string
}

const LANGUAGES: Language[] = [
  {
    menu: '简体中文',
    rows: ['多画面模式', '画面1源', '画面2源', '画面3源', '画面4源', '框线宽度',
      '画面1框线颜色', '画面2框线颜色', '画面3框线颜色', '画面4框线颜色'],
    mvMode: ['关', '四画面'],
    scanRow: '扫描',
    scan: ['宽高比', '点对点', '缩放'],
    shot: 'chinese',
  },
  {
    menu: 'Español',
    rows: ['Modo multivista', 'Fuente de MV1', 'Fuente de MV2', 'Fuente de MV3', 'Fuente de MV4',
      'Ancho de la línea del marco', ...[1, 2, 3, 4].map((n) => `Color de la línea del marco de pantalla ${n}`)],
    mvMode: ['Apagado', 'Cuádruple'],
    scanRow: 'Escaneo',
    scan: ['Relación de aspecto', 'Píxel a píxel', 'Zoom'],
    shot: 'spanish',
  },
  {
    // English has no text for most keys: the key itself is shown, the same for all four windows.
    menu: 'English',
    rows: ['MV Mode', 'MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source', 'Frame Line Width',
      ...new Array(4).fill('MV Frame Line Color')],
    mvMode: ['Off', 'Quad'],
    scanRow: 'Scan',
    scan: ['Aspect', 'Pixel To Pixel', 'Zoom'],
    shot: 'english',
  },
]

const env = useDevice(DEVICE)

describe('device code 139 in every language', () => {
  // Shown once, while the menu still reads English; each language then redraws this same page.
  beforeAll(() => showPage(env.s, 'Function'))

  it.each(LANGUAGES)('$menu redraws the Function page in place', async ({ menu, rows, mvMode, scanRow, scan, shot: name }) => {
    const { s, sim } = env
    const p = s.panel
    const before = sim.mark()

    await s.main.chooseLanguage(menu)

    await expect.poll(async () => (await p.rowLabels()).slice(0, 10)).toEqual(rows)
    expect(await p.options(rows[0])).toEqual(mvMode)
    expect(await p.options(scanRow)).toEqual(scan)
    // The values stay: MV Mode off, frame lines 2 wide (a fresh monitor).
    expect(await p.chosen(rows[0])).toBe(mvMode[0])
    expect(await p.chosen(rows[5])).toBe('2')
    await shot(s.page, `code_139-function-${name}`)
    expect(sim.received().slice(before).filter((r) => r.cmd !== CMD.read)).toEqual([])
    expect(s.errors).toEqual([])
  })
})

