// Multiview modes of a code 6 monitor: what each mode hides, disables and
// offers on the pages, that everything comes back with the full screen, and
// that a quad screen's window inputs and four UMD labels reach the monitor
// and are read back.
import { beforeAll, describe, expect, it } from 'vitest'
import { useEnvironment } from '../support/environment'
import type { PanelPage } from '../pages/PanelPage'
import { CMD, expectShown, freshPage, openOnLan, runSteps, settledShot, type Opened } from './steps'

const IP = '127.0.0.4'
const ID = 2
const SCREEN = 1

const env = useEnvironment({ sims: [['--bind', IP, '--code', '6', '--id', String(ID)]] })
let operator: Opened

beforeAll(async () => {
  operator = await freshPage(env.browser, true)
  await openOnLan(operator.main, env.server.url, IP)
})

const ALL_FUNCTIONS = ['Overscan', 'Freeze', 'Aspect', 'Peaking', 'Exposure', 'Histogram', 'FalseColor']
const QUAD_FUNCTIONS = ['Peaking', 'Exposure', 'FalseColor']
const MARKER_ROWS = ['Center Marker', 'Marker Color', 'Aspect Marker', 'Safety Marker', 'Aspect  Mat.', 'Thickness']

/** Per row of the page: "off" when every control in it takes no input, "on" when none is disabled. */
async function rowInput(panel: PanelPage): Promise<Record<string, string>> {
  return panel.root.locator('.ant-form-item').evaluateAll((items) =>
    Object.fromEntries(
      items.map((item) => {
        const label = item.querySelector('.ant-form-item-label label')?.textContent ?? ''
        const controls = [...item.querySelectorAll('.ant-switch, .ant-radio-button-wrapper, .ant-segmented')]
        const off = controls.filter((c) =>
          c.matches('.ant-switch-disabled, .ant-radio-button-wrapper-disabled, .ant-segmented-disabled'),
        ).length
        return [label, off === 0 ? 'on' : off === controls.length ? 'off' : 'mixed']
      }),
    ),
  )
}

const every = (rows: string[], state: string) => Object.fromEntries(rows.map((r) => [r, state]))

/** What the pages of the screen look like in one layout; pages left out are not looked at. */
interface Layout {
  /** Source page rows after the mode and vertical-screen rows. */
  sourceRows: string[]
  functions: string[]
  markers?: 'on' | 'off'
  umdTabs?: string[]
}

const FULL: Layout = { sourceRows: ['Source'], functions: ALL_FUNCTIONS, markers: 'on', umdTabs: ['UMD 1'] }
const windows = (n: number) => Array.from({ length: n }, (_, i) => `MV${i + 1} Source`)

async function expectLayout(o: Opened, want: Layout, shotName?: string) {
  const { main, panel } = o
  await main.menuEntry('Source').click()
  await expect.poll(() => panel.rowLabels()).toEqual(['MV Mode', 'Vertical Screen Mode', ...want.sourceRows])
  if (shotName) await settledShot(o.page, `${shotName}-source`)
  await main.menuEntry('Function').click()
  await expect.poll(() => panel.rowLabels()).toEqual(want.functions)
  if (want.markers) {
    await main.menuEntry('Marker').click()
    await expect.poll(() => rowInput(panel)).toEqual(every(MARKER_ROWS, want.markers))
    if (shotName) await settledShot(o.page, `${shotName}-marker`)
  }
  if (want.umdTabs) {
    await main.menuEntry('UMD').click()
    await expect.poll(() => panel.umdTabs().allInnerTexts()).toEqual(want.umdTabs)
  }
}

interface ModeCase {
  name: string
  mode: string
  /** First value of the source write: the mode in bits 5-7 (vertical screen and input stay 0). */
  first: number
  layout: Layout
}

// In order: each mode differs from the one before, so each click is a change.
// The monitor's windows keep the inputs 0/1/2/3 (second and third values).
// The modes between hold no quad flag: the function rows tell that.
const modes: ModeCase[] = [
  {
    name: 'Quad',
    mode: 'Quad',
    first: 0xa0,
    layout: { sourceRows: windows(4), functions: QUAD_FUNCTIONS, markers: 'off', umdTabs: ['UMD 1', 'UMD 2', 'UMD 3', 'UMD 4'] },
  },
  { name: 'Full Screen after Quad', mode: 'Full Screen', first: 0x00, layout: FULL },
  { name: 'Vertical', mode: 'Vertical', first: 0x20, layout: { sourceRows: windows(4), functions: ALL_FUNCTIONS } },
  { name: 'Dual-1', mode: 'Dual-1', first: 0x40, layout: { sourceRows: windows(2), functions: ALL_FUNCTIONS } },
  { name: 'Dual-2', mode: 'Dual-2', first: 0x60, layout: { sourceRows: windows(2), functions: ALL_FUNCTIONS } },
  { name: 'Triple', mode: 'Triple', first: 0x80, layout: { sourceRows: windows(3), functions: ALL_FUNCTIONS } },
  { name: 'Full Screen after Triple', mode: 'Full Screen', first: 0x00, layout: FULL },
]

describe('multiview modes of a code 6 monitor', () => {
  it.each(modes)('$name: sends the mode and lays every page out for it', async (c) => {
    await operator.main.menuEntry('Source').click()
    await runSteps(operator.panel, env.sim, { cmd: CMD.source, id: ID, screen: SCREEN }, [
      { act: { radio: 'MV Mode', option: c.mode }, data: [c.first, 0x10, 0x32] },
    ])
    await expectLayout(operator, c.layout, c.layout.markers ? `code_6-mode-${c.name.toLowerCase().replace(/\W+/g, '-')}` : undefined)
    expect(operator.errors).toEqual([])
  })

  it('a quad screen keeps its marker values and sends nothing from a marker row', async () => {
    const { main, panel, page } = operator
    await main.menuEntry('Source').click()
    await runSteps(panel, env.sim, { cmd: CMD.source, id: ID, screen: SCREEN }, [
      { act: { radio: 'MV Mode', option: 'Quad' }, data: [0xa0, 0x10, 0x32] },
    ])
    await main.menuEntry('Marker').click()
    await expectShown(panel, [
      { radio: 'Thickness', is: '2' },
      { chip: 'Marker Color', position: 0 },
    ])
    const from = env.sim.mark()
    await panel.radio(panel.row('Thickness'), '7').click({ force: true })
    await panel.switchOf('Center Marker').click({ force: true })
    await panel.chip('Marker Color', 2).click({ force: true })
    // Give a wrongly sent write time to arrive before checking that none did.
    await page.waitForTimeout(1000)
    expect(env.sim.receivedCmd(CMD.marker, from)).toEqual([])
    await expectShown(panel, [
      { radio: 'Thickness', is: '2' },
      { switch: 'Center Marker', on: false },
      { chip: 'Marker Color', position: 0 },
    ])
  })

  // Continues on the quad screen the test before left.
  it('a quad screen sends each window input and the label of any UMD, and a fresh page reads the quad layout back', async () => {
    const { main, panel } = operator
    await main.menuEntry('Source').click()
    await expect.poll(() => panel.chosen('MV Mode')).toBe('Quad')
    await runSteps(panel, env.sim, { cmd: CMD.source, id: ID, screen: SCREEN }, [
      { act: { radio: 'MV3 Source', option: 'HDMI' }, data: [0xa0, 0x10, 0x35] },
    ])
    await main.menuEntry('UMD').click()
    await panel.umdTabs().getByText('UMD 3', { exact: true }).click()
    // The text is UMD 3's: its position (2) in the flag nibble of the last value.
    await runSteps(panel, env.sim, { cmd: CMD.umd, id: ID, screen: SCREEN }, [
      { act: { umdText: 'CAM 3' }, data: [0x08, 67, 65, 77, 32, 51, ...Array(11).fill(0), 0x00, 0x20] },
    ])

    const reader = await freshPage(env.browser, false)
    try {
      await openOnLan(reader.main, env.server.url, IP)
      await expectLayout(reader, modes[0].layout, 'code_6-quad-read')
      await reader.main.menuEntry('Source').click()
      await expectShown(reader.panel, [
        { radio: 'MV Mode', is: 'Quad' },
        { radio: 'MV1 Source', is: 'SDI1' },
        { radio: 'MV2 Source', is: 'SDI2' },
        { radio: 'MV3 Source', is: 'HDMI' },
        { radio: 'MV4 Source', is: 'SDI4' },
      ])
      expect(reader.errors).toEqual([])
    } finally {
      await reader.context.close()
    }

    await main.menuEntry('Source').click()
    await runSteps(panel, env.sim, { cmd: CMD.source, id: ID, screen: SCREEN }, [
      { act: { radio: 'MV Mode', option: 'Full Screen' }, data: [0x00, 0x10, 0x35] },
    ])
    await expectLayout(operator, FULL)
    expect(operator.errors).toEqual([])
  })
})
