import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { chooseChip, chooseRadio, clickSwitch, row } from './pageHarness'
import { chooseDropDown, mount139 } from './code139Harness'

// The first page mounted loads the whole UI kit, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 60_000 })

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

type Action = { radio: string } | { switch: true } | { chip: number } | { pick: string }

interface Case {
  name: string
  kind: string
  fields?: Record<string, unknown>
  label: string
  /** Which of the rows of that label (0 when the label is unique). */
  nth?: number
  action: Action
  cmd: string
  data: number[]
}

describe('code 139 controls send their whole command', () => {
  it.each<Case>([
    { name: 'input selection', kind: 'Picture', fields: { MV2Source: 3 },
      label: 'InputSelect', action: { pick: '4K2K DP' }, cmd: 'source', data: [16, 0x30, 0] },
    { name: 'colour space carries the gains and offsets', kind: 'Picture',
      fields: { RedGain: 200, GreenOffset: 300, EOTFGamma: 1 },
      label: 'Color Space', action: { radio: 'BT.2020' }, cmd: 'display',
      data: [0x14, 0x20, 0, 200, 0, 0, 0, 0, 44, 1, 0, 0] },
    { name: 'default log list', kind: 'Picture', label: 'Def. Log', action: { pick: 'D780 NLogTo709' },
      cmd: 'display', data: [0, 0, 16 << 3, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
    { name: 'user log number', kind: 'Picture', fields: { UserLog: 0 }, label: 'User Log', action: { radio: 'User x' },
      cmd: 'display', data: [0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
    { name: 'colour temperature User 10', kind: 'Picture', fields: { Tint: 7, ColorTempCopy: 1 },
      label: 'Color Temp', action: { pick: 'DCI' }, cmd: 'picture', data: [0, 0, 0, 7, 0, 0, 0x13] },
    { name: 'colour temperature copy', kind: 'Picture', label: 'ColorTemp.Copy', action: { switch: true },
      cmd: 'picture', data: [0, 0, 0, 0, 0, 0, 0x10] },
    { name: 'marker colour black', kind: 'Marker', fields: { CenterMarker: 1 }, label: 'Marker Color', action: { chip: 4 },
      cmd: 'marker', data: [0x0c, 0, 0] },
    { name: 'aspect mat', kind: 'Marker', fields: { Thickness: 3 }, label: 'Aspect  Mat', action: { radio: '7' },
      cmd: 'marker', data: [0, 0, 0x73] },
    { name: 'multiview mode', kind: 'Function', fields: { InputSelect: 2 }, label: 'MV Mode', action: { radio: 'Quad' },
      cmd: 'source', data: [0x22, 0, 0] },
    { name: 'fourth window source while multiview is off', kind: 'Function', fields: { MVMode: 0 },
      label: 'MV4 Source', action: { radio: 'HDMI' }, cmd: 'source', data: [0, 0, 0x50] },
    { name: 'frame line colour of window 2', kind: 'Function', fields: { Zoom: 40 },
      label: 'MV Frame Line Color', nth: 1, action: { chip: 4 }, cmd: 'frame',
      data: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 40] },
    { name: 'timecode keeps the H/V delay', kind: 'Waveform', fields: { HVDelay: 1 }, label: 'Timecode',
      action: { radio: 'VITC' }, cmd: 'funcs', data: [0, 0, 9, 0, 0] },
    { name: 'check field chip', kind: 'Function', label: 'CheckField', action: { chip: 4 }, cmd: 'funcs',
      data: [0, 0x10, 0, 0, 0] },
    { name: 'peaking colour', kind: 'Waveform', fields: { Transparency: 2 }, label: 'Peaking Color', action: { chip: 3 },
      cmd: 'funcs', data: [0, 0, 0, 0, 0x83] },
    { name: 'level meter', kind: 'Audio', fields: { Volume: 30 }, label: 'Level Meter', action: { pick: '16CH' },
      cmd: 'audio', data: [30, 0, 0, 4] },
    { name: 'right output', kind: 'Audio', fields: { AudioLeftOut: 1 }, label: 'Audio Right Out', action: { pick: 'CH16' },
      cmd: 'audio', data: [0, 0, 0xf1, 0] },
    { name: 'RS type', kind: 'Remote', fields: { DHCP: 1, RSID: 9 }, label: 'RS Type', action: { radio: 'TSL V5.0' },
      cmd: 'port', data: [0xc0, 9, ...new Array(38).fill(0)] },
    { name: 'back colour', kind: 'System', label: 'Back Color', action: { radio: 'Black' }, cmd: 'system',
      data: [0, 0, 1, 0, 0, 0, 0, 0] },
    { name: 'reset is an ordinary switch', kind: 'System', fields: { KnobConfig: 2 }, label: 'Reset',
      action: { switch: true }, cmd: 'system', data: [0, 0, 0, 0xa0, 0, 0, 0, 0] },
  ])('$name', async ({ kind, fields, label, nth = 0, action, cmd, data }) => {
    const page = await mount139(kind, fields)
    wrapper = page.wrapper
    const r = wrapper.findAll('.ant-form-item').filter((f) => f.find('.ant-form-item-label > label').text() === label)[nth] ?? row(wrapper, label)
    if ('radio' in action) await chooseRadio(r, action.radio)
    else if ('switch' in action) await clickSwitch(r)
    else if ('chip' in action) await chooseChip(r, action.chip)
    else await chooseDropDown(r, action.pick)
    await flushPromises()
    expect(page.sent).toEqual([{ cmd, deviceId: 1, deviceCode: 139, ip: '10.77.0.2', screenId: 1, data }])
  })
})

async function typeInto(box: { setValue(v: string): Promise<void>; trigger(e: string, o?: object): Promise<void> }, text: string) {
  await box.setValue(text)
  await box.trigger('keydown', { key: 'Enter', keyCode: 13, which: 13 })
  await flushPromises()
}

describe('number rows', () => {
  it.each([
    { typed: '25', zoom: 20 },
    { typed: '26', zoom: 30 },
  ])('a typed zoom of $typed becomes $zoom and goes out in "frame"', async ({ typed, zoom }) => {
    const page = await mount139('Function', { Zoom: 50 })
    wrapper = page.wrapper
    const r = row(wrapper, 'Zoom')
    await r.find('.x-input-number input').trigger('click')
    await flushPromises()
    await typeInto(r.find('.ant-input-number-input'), typed)
    expect(page.sent.map((s) => [s.cmd, s.data![13]])).toEqual([['frame', zoom]])
  })
})

describe('code 139 Remote page', () => {
  const PORT_FIELDS = {
    DHCP: 0, RSID: 5, IPAddress: [192, 168, 1, 10], SubMask: [255, 255, 255, 0], Gateway: [192, 168, 1, 1],
    MAC: [0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef], SerialNo: 'SN0123456789ABCDEFGH',
  }
  const boxes = (w: VueWrapper, label: string) => row(w, label).findAll('input.boxed-input__box')
  const shown = (w: VueWrapper, label: string) => boxes(w, label).map((b) => (b.element as HTMLInputElement).value)
  const serialBytes = [...'SN0123456789ABCDEFGH'].map((c) => c.charCodeAt(0))

  it('the address entries show the record\'s values, the MAC in upper-case hexadecimal', async () => {
    wrapper = (await mount139('Remote', PORT_FIELDS)).wrapper
    expect(shown(wrapper, 'IP Address')).toEqual(['192', '168', '1', '10'])
    expect(shown(wrapper, 'SubMask')).toEqual(['255', '255', '255', '0'])
    expect(shown(wrapper, 'Gateway')).toEqual(['192', '168', '1', '1'])
    expect(shown(wrapper, 'MAC')).toEqual(['00', '1A', '2B', '3C', '4D', 'EF'])
  })

  it('a completed address goes out in "port" with the edited values', async () => {
    const page = await mount139('Remote', PORT_FIELDS)
    wrapper = page.wrapper
    await typeInto(boxes(wrapper, 'Gateway')[3], '254')
    expect(page.sett.Gateway).toEqual([192, 168, 1, 254])
    expect(page.sent).toHaveLength(1)
    expect(page.sent[0].cmd).toBe('port')
    expect(page.sent[0].data).toEqual([0, 5, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 254,
      0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef, ...serialBytes])
  })

  it('a MAC part left with one digit is read as two', async () => {
    const page = await mount139('Remote', PORT_FIELDS)
    wrapper = page.wrapper
    const last = boxes(wrapper, 'MAC')[5]
    await last.setValue('7')
    await last.trigger('blur')
    await last.trigger('focusout')
    await flushPromises()
    expect(page.sett.MAC).toEqual([0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x07])
    expect(page.sent.map((s) => s.data!.slice(14, 20))).toEqual([[0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x07]])
  })

  it.each([
    { name: 'an empty part', label: 'IP Address', box: 2, text: '' },
    { name: 'a part above 255', label: 'SubMask', box: 0, text: '256' },
  ])('$name sends nothing and puts the record\'s address back', async ({ label, box, text }) => {
    const page = await mount139('Remote', PORT_FIELDS)
    wrapper = page.wrapper
    await typeInto(boxes(wrapper, label)[box], text)
    expect(page.sent).toEqual([])
    expect(shown(wrapper, label).join('.')).toBe((PORT_FIELDS[label === 'SubMask' ? 'SubMask' : 'IPAddress']).join('.'))
  })

  it('confirming the unchanged serial number still sends "port"', async () => {
    const page = await mount139('Remote', PORT_FIELDS)
    wrapper = page.wrapper
    const r = row(wrapper, 'Serial No')
    await r.find('input').trigger('click')
    await flushPromises()
    await r.find('button[aria-label="confirm"]').trigger('click')
    await flushPromises()
    expect(page.sent.map((s) => [s.cmd, s.data!.slice(20)])).toEqual([['port', serialBytes]])
  })

  it('choosing a function for GPI3 sends the 10-value "gpi" write with the UMD positions', async () => {
    const page = await mount139('Remote', { UMDHPos: 40, UMDVPos: 60, GPIS: [1, 2, 3, 4, 5, 6, 7, 8] })
    wrapper = page.wrapper
    await chooseDropDown(row(wrapper, 'GPI3'), 'Gnd')
    expect(page.sent.map((s) => [s.cmd, s.data])).toEqual([['gpi', [40, 60, 1, 2, 31, 4, 5, 6, 7, 8]]])
  })

  it('GPI7 and GPI8 show their functions and cannot be changed; the others can', async () => {
    wrapper = (await mount139('Remote', { GPIS: [0, 0, 0, 0, 0, 0, 28, 29] })).wrapper
    const disabled = (label: string) => row(wrapper!, label).find('.ant-select').classes('ant-select-disabled')
    expect(['GPI1', 'GPI2', 'GPI3', 'GPI4', 'GPI5', 'GPI6', 'GPI7', 'GPI8'].map(disabled)).toEqual(
      [false, false, false, false, false, false, true, true])
    expect(row(wrapper, 'GPI7').find('.ant-select-selection-item').text()).toBe('Tally Red')
    expect(row(wrapper, 'GPI8').find('.ant-select-selection-item').text()).toBe('Tally Green')
  })

  it('a tally change sends "umd" with UMDFlag 15', async () => {
    const page = await mount139('Remote', { UMDEN: { 'UMD 1': 1 } })
    wrapper = page.wrapper
    await chooseChip(row(wrapper, 'Tally'), 3)
    const data = page.sent.map((s) => [s.cmd, s.data![0], s.data![18] >> 4])
    expect(data).toEqual([['umd', 0x30 | 0x08, 15]])
  })

  it('a confirmed UMD text sends "umd" with UMDFlag 0 and the text', async () => {
    const page = await mount139('Remote')
    wrapper = page.wrapper
    expect(wrapper.findAll('[role="tab"]').map((t) => t.text())).toEqual(['UMD 1'])
    const box = wrapper.find('input[aria-label="UMD Data"]')
    await box.setValue('CAM 2')
    await box.trigger('keyup', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(page.sent).toHaveLength(1)
    const data = page.sent[0].data!
    expect(page.sent[0].cmd).toBe('umd')
    expect(data.slice(1, 17)).toEqual([67, 65, 77, 32, 50, ...new Array(11).fill(0)])
    expect(data[18] >> 4).toBe(0)
  })
})
