import { afterEach, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import { chooseRadio, clickSwitch, mountPage, radioOptions, row, rowLabels } from './pageHarness'
import { windowInputs } from '@/views/code_138/displayChoices'

// The first page mounted loads the whole UI kit, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 60_000 })

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const REPLY = { replyLength: 47 }
const ALL_INPUTS = ['SDI1', 'SDI2', 'DP', 'HDMI', 'DVI']

describe('code 138 window input list', () => {
  it.each([
    { name: 'no window on SDI', fields: { DisplayMode: 1, P1Input: 2, P2Input: 3 }, offered: ALL_INPUTS },
    { name: 'a window on SDI1 hides SDI2', fields: { DisplayMode: 2, P1Input: 4, P2Input: 0 },
      offered: ['SDI1', 'DP', 'HDMI', 'DVI'] },
    { name: 'a window on SDI2 hides SDI1', fields: { DisplayMode: 3, P1Input: 1, P2Input: 2 },
      offered: ['SDI2', 'DP', 'HDMI', 'DVI'] },
    { name: 'SDI1 is looked for before SDI2', fields: { DisplayMode: 1, P1Input: 0, P2Input: 1 },
      offered: ['SDI1', 'DP', 'HDMI', 'DVI'] },
    { name: 'mode 4 looks at the third window', fields: { DisplayMode: 4, P1Input: 2, P2Input: 3, P3Input: 1, P4Input: 4 },
      offered: ['SDI2', 'DP', 'HDMI', 'DVI'] },
    { name: 'two-window modes ignore windows 3 and 4', fields: { DisplayMode: 1, P1Input: 2, P2Input: 2, P3Input: 0, P4Input: 1 },
      offered: ALL_INPUTS },
  ])('$name', ({ fields, offered }) => {
    const labels = windowInputs(fields).filter((l) => l !== -1)
    expect(labels).toEqual(offered)
  })

  it('every window row of mode 4 offers the same list, with the values of the full list', async () => {
    const page = await mountPage(138, 'Display', { DisplayMode: 4, P1Input: 2, P2Input: 3, P3Input: 1, P4Input: 4 }, REPLY)
    wrapper = page.wrapper
    for (const label of ['1P Input', '2P Input', '3P Input', '4P Input']) {
      expect(radioOptions(row(wrapper, label))).toEqual([['SDI2', 1], ['DP', 2], ['HDMI', 3], ['DVI', 4]])
    }
  })

  it('with SDI1 and SDI2 both set, the window on SDI2 shows no chosen option', async () => {
    const page = await mountPage(138, 'Display', { DisplayMode: 1, P1Input: 0, P2Input: 1 }, REPLY)
    wrapper = page.wrapper
    expect(row(wrapper, 'Left Input').find('.ant-radio-button-wrapper-checked').text()).toBe('SDI1')
    expect(row(wrapper, 'Right Input').find('.ant-radio-button-wrapper-checked').exists()).toBe(false)
  })

  it('moving a window off SDI1 offers SDI2 again', async () => {
    const page = await mountPage(138, 'Display', { DisplayMode: 1, P1Input: 0, P2Input: 2 }, REPLY)
    wrapper = page.wrapper
    await chooseRadio(row(wrapper, 'Left Input'), 'HDMI')
    expect(radioOptions(row(wrapper, 'Right Input')).map(([l]) => l)).toEqual(ALL_INPUTS)
    expect(page.sent.map((r) => [r.cmd, r.data])).toEqual([['display', [0x20, 0x32, 0, 0]]])
  })
})

describe('code 138 Display rows by layout', () => {
  const WINDOW_ROWS = {
    1: ['Left Input', 'Right Input'],
    2: ['Top Input', 'Bottom Input'],
    3: ['Main Input', 'Sub Input'],
    4: ['1P Input', '2P Input', '3P Input', '4P Input'],
  }
  it.each([1, 2, 3, 4] as const)('mode %i: region, DP MST and its window rows', async (mode) => {
    wrapper = (await mountPage(138, 'Display', { DisplayMode: mode }, REPLY)).wrapper
    expect(rowLabels(wrapper)).toEqual(['Display Mode', 'Select Region', 'DP MST', ...WINDOW_ROWS[mode]])
  })

  it('mode 0: no region, rotation, mirror and the single source', async () => {
    wrapper = (await mountPage(138, 'Display', { DisplayMode: 0 }, REPLY)).wrapper
    expect(rowLabels(wrapper)).toEqual(['Display Mode', 'DP MST', 'Display Rotate', 'Display Mirror', 'Source Input'])
  })

  it.each([
    { mode: 1, options: [['Left Side', 0], ['Right Side', 1], ['Full', 2]] },
    { mode: 2, options: [['Top Side', 0], ['Bottom Side', 1], ['Full', 2]] },
    { mode: 3, options: [['Main', 0], ['Sub', 1], ['Full', 2]] },
    { mode: 4, options: [['1 In', 0], ['1 Out', 1], ['2 In', 4], ['2 Out', 5], ['3 In', 2], ['3 Out', 3],
      ['4 In', 6], ['4 Out', 7], ['Full', 8]] },
    { mode: 5, options: [] },
  ])('mode $mode offers its regions', async ({ mode, options }) => {
    wrapper = (await mountPage(138, 'Display', { DisplayMode: mode }, REPLY)).wrapper
    expect(radioOptions(row(wrapper, 'Select Region'))).toEqual(options)
  })

  it('changing the layout sends "display" at once and keeps the chosen region', async () => {
    const page = await mountPage(138, 'Display', { DisplayMode: 4, SelectRegion: 8, P1Input: 3, P4Input: 2 }, REPLY)
    wrapper = page.wrapper
    await chooseRadio(row(wrapper, 'Display Mode'), '2P LR')
    expect(page.sett.SelectRegion).toBe(8)
    expect(page.sent.map((r) => [r.cmd, r.data])).toEqual([['display', [0x28, 0x30, 0x02, 0]]])
    expect(rowLabels(wrapper)).toContain('Left Input')
  })
})

describe('code 138 controls send their command', () => {
  it.each([
    { name: 'rotation offers the angles and writes 0-3', kind: 'Display', fields: { DisplayMode: 0, DisplayMirror: 1 },
      label: 'Display Rotate', option: '270', cmd: 'funcs', data: [0, 0x23] },
    { name: 'mirror', kind: 'Display', fields: { DisplayMode: 0 }, label: 'Display Mirror', option: 'UD Mirror',
      cmd: 'funcs', data: [0, 0x40] },
    { name: 'single source', kind: 'Display', fields: { DisplayMode: 0 }, label: 'Source Input', option: 'AUTO',
      cmd: 'source', data: [5] },
    { name: 'region of four windows', kind: 'Display', fields: { DisplayMode: 4 }, label: 'Select Region',
      option: '2 In', cmd: 'display', data: [0x84, 0, 0, 0] },
    { name: 'colour space goes with the display write', kind: 'Picture', fields: { gamma: 3, Brightness: 40 },
      label: 'Color Space', option: 'BT2020', cmd: 'display', data: [0, 0, 0, 0x62] },
    { name: 'HDR', kind: 'Picture', label: 'HDR', option: 'ON', cmd: 'display', data: [0, 0, 0, 0x10] },
    { name: 'gamma', kind: 'Picture', label: 'Gamma', option: 'DICOM', cmd: 'display', data: [0, 0, 0, 0xc0] },
    { name: 'colour temperature, six values and no tint', kind: 'Picture', fields: { Brightness: 40, Sharpness: 4 },
      label: 'Color Temp.', option: '9300K', cmd: 'picture', data: [40, 0, 0, 4, 0, 4] },
    { name: 'aspect', kind: 'Function', fields: { Zoom: 2 }, label: 'Aspect', option: '4:3', cmd: 'funcs', data: [0x12, 0] },
    { name: 'zoom', kind: 'Function', label: 'Zoom', option: 'X4', cmd: 'funcs', data: [4, 0] },
    { name: 'check field', kind: 'Function', fields: { DisplayRotate: 1 }, label: 'Check Field', option: 'Blue',
      cmd: 'funcs', data: [0, 0x11] },
  ])('$name', async ({ kind, fields, label, option, cmd, data }) => {
    const page = await mountPage(138, kind, fields, REPLY)
    wrapper = page.wrapper
    await chooseRadio(row(wrapper, label), option)
    expect(page.sent).toEqual([{ cmd, deviceId: 1, deviceCode: 138, ip: '10.77.0.2', screenId: 1, data }])
  })

  it.each([
    { label: 'Pixel To Pixel', data: [0x20, 0] },
    { label: 'Freeze', data: [0x80, 0] },
  ])('switch $label sends "funcs"', async ({ label, data }) => {
    const page = await mountPage(138, 'Function', {}, REPLY)
    wrapper = page.wrapper
    await clickSwitch(row(wrapper, label))
    expect(page.sent.map((r) => [r.cmd, r.data])).toEqual([['funcs', data]])
  })

  it('DP MST sends "display"', async () => {
    const page = await mountPage(138, 'Display', { DisplayMode: 0 }, REPLY)
    wrapper = page.wrapper
    await clickSwitch(row(wrapper, 'DP MST'))
    expect(page.sent.map((r) => [r.cmd, r.data])).toEqual([['display', [0x10, 0, 0, 0]]])
  })

  it('colour temperature offers neither 0 nor 1', async () => {
    wrapper = (await mountPage(138, 'Picture', {}, REPLY)).wrapper
    expect(radioOptions(row(wrapper, 'Color Temp.'))).toEqual([['6500K', 2], ['7500K', 3], ['9300K', 4], ['User', 5]])
  })

  it('picture rows in order', async () => {
    wrapper = (await mountPage(138, 'Picture', {}, REPLY)).wrapper
    expect(rowLabels(wrapper)).toEqual(['Brightness', 'Contrast', 'Saturation', 'Sharpness', 'BackLight',
      'Color Space', 'HDR', 'Gamma', 'Color Temp.'])
  })
})
