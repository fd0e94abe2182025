import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { drag, giveRailBox } from '../controls/sliderHarness'
import { chooseChip, chooseRadio, clickSwitch, mountPage, row, rowLabels } from './pageHarness'

// The first page mounted loads the whole UI kit, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

type Action =
  | { radio: string }
  | { switch: true }
  | { chip: number }

interface Case {
  name: string
  code: number
  kind: string
  fields?: Record<string, unknown>
  label: string
  action: Action
  cmd: string
  data: number[]
}

async function act(w: VueWrapper, label: string, action: Action) {
  const r = row(w, label)
  if ('radio' in action) await chooseRadio(r, action.radio)
  else if ('switch' in action) await clickSwitch(r)
  else await chooseChip(r, action.chip)
}

describe('each control sends its command, rebuilt whole from the record', () => {
  it.each<Case>([
    { name: 'code 2 colour temperature', code: 2, kind: 'Picture', fields: { Brightness: 70 },
      label: 'Color Temp', action: { radio: '9300K' }, cmd: 'picture', data: [70, 0, 0, 0, 0, 0, 4] },
    { name: 'code 6 colour temperature User', code: 6, kind: 'Picture',
      label: 'Color Temp', action: { radio: 'User' }, cmd: 'picture', data: [0, 0, 0, 0, 0, 0, 5] },
    { name: 'code 2 marker colour chip', code: 2, kind: 'Marker', fields: { CenterMarker: 1 },
      label: 'Marker Color', action: { chip: 4 }, cmd: 'marker', data: [0x0c, 0, 0] },
    { name: 'code 2 thickness', code: 2, kind: 'Marker', fields: { AspectMat: 2 },
      label: 'Thickness', action: { radio: '3' }, cmd: 'marker', data: [0, 0, 0x23] },
    { name: 'code 135 centre marker', code: 135, kind: 'Marker',
      label: 'Center Marker', action: { switch: true }, cmd: 'marker', data: [0x08, 0, 0] },
    { name: 'code 2 freeze', code: 2, kind: 'Function', fields: { Aspect: 2 },
      label: 'Freeze', action: { switch: true }, cmd: 'funcs', data: [0x82, 0, 0, 0, 0] },
    { name: 'code 2 wave', code: 2, kind: 'Function',
      label: 'Wave', action: { radio: 'RGB' }, cmd: 'funcs', data: [0, 0, 0, 0x80, 0] },
    { name: 'code 6 false colour', code: 6, kind: 'Function',
      label: 'FalseColor', action: { radio: 'RED' }, cmd: 'funcs', data: [0, 0, 0x30, 0, 0] },
    { name: 'code 135 histogram switch', code: 135, kind: 'Function',
      label: 'Histogram', action: { switch: true }, cmd: 'funcs', data: [0, 0, 0, 0x08, 0] },
    { name: 'code 135 full mode', code: 135, kind: 'Function', fields: { Overscan: 1 },
      label: 'Full Mode', action: { radio: 'Audio' }, cmd: 'funcs', data: [0, 0, 0, 0, 0x25] },
    { name: 'code 2 quad mode', code: 2, kind: 'Source', fields: { Source: 3 },
      label: 'MV Mode', action: { radio: 'Quad' }, cmd: 'source', data: [0x13, 0, 0] },
    { name: 'code 6 vertical screen mode', code: 6, kind: 'Source', fields: { MVMode: 4 },
      label: 'Vertical Screen Mode', action: { radio: 'Phone' }, cmd: 'source', data: [0x90, 0, 0] },
    { name: 'code 6 third window', code: 6, kind: 'Source', fields: { MVMode: 4, MV1Source: 1 },
      label: 'MV3 Source', action: { radio: 'HDMI' }, cmd: 'source', data: [0x80, 0x01, 0x05] },
    { name: 'code 135 HDMI input', code: 135, kind: 'Source',
      label: 'Source', action: { radio: 'HDMI' }, cmd: 'source', data: [7] },
    { name: 'code 2 level meter of a quad screen', code: 2, kind: 'Audio', fields: { MVMode: 1, Volume: 9 },
      label: 'Level Meter', action: { switch: true }, cmd: 'audio', data: [9, 0, 0, 1] },
    { name: 'code 2 level meter channels', code: 2, kind: 'Audio',
      label: 'Level Meter', action: { radio: '8CH' }, cmd: 'audio', data: [0, 0, 0, 3] },
    { name: 'code 2 right output', code: 2, kind: 'Audio', fields: { AudioLeftOut: 2 },
      label: 'Audio Right Out', action: { radio: 'CH16' }, cmd: 'audio', data: [0, 0, 0xf2, 0] },
    { name: 'code 6 audio source', code: 6, kind: 'Audio', fields: { LevelMeter: 1 },
      label: 'Audio Source', action: { radio: 'HDMI2' }, cmd: 'audio', data: [0, 0x13, 0] },
    { name: 'code 135 left output pair', code: 135, kind: 'Audio',
      label: 'Audio Left Out', action: { radio: 'CH5&CH6' }, cmd: 'audio', data: [0, 0, 2] },
    { name: 'code 135 tally', code: 135, kind: 'UMD',
      label: 'Tally', action: { chip: 2 }, cmd: 'umd', data: [0x20] },
  ])('$name', async ({ code, kind, fields, label, action, cmd, data }) => {
    const page = await mountPage(code, kind, fields)
    wrapper = page.wrapper
    await act(wrapper, label, action)
    expect(page.sent).toEqual([{ cmd, deviceId: 1, deviceCode: code, ip: '10.77.0.2', screenId: 1, data }])
  })
})

describe('rows follow the user\'s own change at once', () => {
  it('choosing Quad on code 2 swaps the source row for the four window rows', async () => {
    const page = await mountPage(2, 'Source')
    wrapper = page.wrapper
    await chooseRadio(row(wrapper, 'MV Mode'), 'Quad')
    expect(rowLabels(wrapper)).toEqual(['MV Mode', 'MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source'])
    expect(page.sett.isQuad).toBe(true)
  })
})

describe('UMD page of codes 2 and 6', () => {
  it.each([2, 6])('code %i: a tally change sends the 19 values with flag 15', async (code) => {
    const page = await mountPage(code, 'UMD', { UMDEN: { 'UMD 1': 1 }, UMDColor: { 'UMD 1': 2 } })
    wrapper = page.wrapper
    await chooseChip(row(wrapper, 'Tally'), 3)
    expect(page.sent).toHaveLength(1)
    const data = page.sent[0].data!
    expect(page.sent[0].cmd).toBe('umd')
    expect(data).toHaveLength(19)
    expect(data[0]).toBe(0x30 | 0x08 | 0x02)
    expect(data[18] >> 4).toBe(15)
  })

  it('a confirmed text goes out as the label of UMD 1', async () => {
    const page = await mountPage(2, 'UMD')
    wrapper = page.wrapper
    const box = wrapper.find('input[aria-label="UMD Data"]')
    await box.setValue('CAM')
    await box.trigger('keyup', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    const data = page.sent[0].data!
    expect(data.slice(1, 17)).toEqual([67, 65, 77, ...new Array(13).fill(0)])
    expect(data[18] >> 4).toBe(0)
  })

  it('a switch change enables that UMD in the write', async () => {
    const page = await mountPage(6, 'UMD', { MVMode: 5 })
    wrapper = page.wrapper
    await wrapper.findAll('[role="tab"]')[2].trigger('click')
    await flushPromises()
    await wrapper.find('.ant-tabs-tabpane-active button[role="switch"]').trigger('click')
    await flushPromises()
    const data = page.sent[0].data!
    // UMD 3's enable is bit 7 of value 17.
    expect(data[17]).toBe(0x80)
    expect(data[18] >> 4).toBe(15)
  })
})

describe('sliders', () => {
  it('a drag of the brightness sends one picture write, after the release', async () => {
    const page = await mountPage(2, 'Picture', { Brightness: 50 })
    wrapper = page.wrapper
    const brightness = row(wrapper, 'Brightness')
    giveRailBox(brightness)
    drag(brightness, [150, 170, 190], { release: false })
    await flushPromises()
    expect(page.sent).toEqual([])
    expect(page.sett.Brightness).toBe(70)
    document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }))
    await flushPromises()
    expect(page.sent.map((r) => r.data)).toEqual([[70, 0, 0, 0, 0, 0, 0]])
  })

  it('with the connection closed the slider still shows the new value', async () => {
    const page = await mountPage(135, 'Audio', { Volume: 10 }, { connected: false })
    wrapper = page.wrapper
    const volume = row(wrapper, 'Volume')
    giveRailBox(volume)
    drag(volume, [120, 140])
    await flushPromises()
    expect(page.sett.Volume).toBe(20)
    expect(page.sent).toEqual([])
  })
})
