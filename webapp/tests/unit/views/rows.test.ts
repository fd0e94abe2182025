import { afterEach, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import { mountPage, radioOptions, row, rowLabels } from './pageHarness'

// The first page mounted loads the whole UI kit, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function labelsOf(code: number, kind: string, fields: Record<string, unknown> = {}, replyLength = 60) {
  wrapper = (await mountPage(code, kind, fields, { replyLength })).wrapper
  return rowLabels(wrapper)
}

const PICTURE = ['Brightness', 'Contrast', 'Saturation', 'Tint', 'Sharpness', 'BackLight', 'Color Temp']
const MARKER = ['Center Marker', 'Marker Color', 'Aspect Marker', 'Safety Marker', 'Aspect  Mat.', 'Thickness']
const FUNCTION_2 = [
  'Scan', 'Overscan', 'Freeze', 'Aspect', 'H/V Delay', 'CheckField', 'Timecode', 'ColorBar', 'Vector',
  'Peaking', 'Exposure', 'Wave', 'Histogram', 'FalseColor',
]

describe('rows of each page', () => {
  it.each([
    { name: 'code 2 Picture', code: 2, kind: 'Picture', labels: PICTURE },
    { name: 'code 135 Picture', code: 135, kind: 'Picture', labels: PICTURE },
    { name: 'code 6 Marker', code: 6, kind: 'Marker', labels: MARKER },
    { name: 'code 2 Function', code: 2, kind: 'Function', labels: FUNCTION_2 },
    { name: 'code 2 Function, quad', code: 2, kind: 'Function', fields: { MVMode: 1 },
      labels: ['CheckField', 'Timecode', 'Peaking', 'Exposure', 'FalseColor'] },
    { name: 'code 6 Function', code: 6, kind: 'Function',
      labels: ['Overscan', 'Freeze', 'Aspect', 'Peaking', 'Exposure', 'Histogram', 'FalseColor'] },
    { name: 'code 6 Function, quad', code: 6, kind: 'Function', fields: { MVMode: 5 },
      labels: ['Peaking', 'Exposure', 'FalseColor'] },
    { name: 'code 135 Function', code: 135, kind: 'Function', labels: [...FUNCTION_2, 'Full Mode'] },
    { name: 'code 2 Source, single', code: 2, kind: 'Source', labels: ['MV Mode', 'Source'] },
    { name: 'code 2 Source, quad', code: 2, kind: 'Source', fields: { MVMode: 1 },
      labels: ['MV Mode', 'MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source'] },
    { name: 'code 135 Source', code: 135, kind: 'Source', labels: ['Source'] },
    { name: 'code 2 Audio, 60-value reply', code: 2, kind: 'Audio',
      labels: ['Volume', 'Level Meter', 'Audio Vector', 'Vector CH', 'Audio Left Out', 'Audio Right Out'] },
    { name: 'code 2 Audio, 60-value reply, quad', code: 2, kind: 'Audio', fields: { MVMode: 1 },
      labels: ['Volume', 'Level Meter'] },
    { name: 'code 6 Audio', code: 6, kind: 'Audio', labels: ['Volume', 'Audio Source', 'Level Meter'] },
    { name: 'code 135 Audio', code: 135, kind: 'Audio', labels: ['Volume', 'Level Meter', 'Audio Left Out'] },
    { name: 'code 135 UMD', code: 135, kind: 'UMD', labels: ['Tally'] },
  ])('$name', async ({ code, kind, fields, labels }) => {
    expect(await labelsOf(code, kind, fields)).toEqual(labels)
  })
})

describe('code 6 multiview sources', () => {
  it.each([
    { mode: 0, name: 'Full Screen', labels: ['Source'] },
    { mode: 1, name: 'Vertical', labels: ['MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source'] },
    { mode: 2, name: 'Dual-1', labels: ['MV1 Source', 'MV2 Source'] },
    { mode: 3, name: 'Dual-2', labels: ['MV1 Source', 'MV2 Source'] },
    { mode: 4, name: 'Triple', labels: ['MV1 Source', 'MV2 Source', 'MV3 Source'] },
    { mode: 5, name: 'Quad', labels: ['MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source'] },
  ])('$name shows one source row per window', async ({ mode, labels }) => {
    expect(await labelsOf(6, 'Source', { MVMode: mode })).toEqual(['MV Mode', 'Vertical Screen Mode', ...labels])
  })
})

describe('code 2 level meter', () => {
  it('a reply shorter than 60 values has the on/off level meter', async () => {
    wrapper = (await mountPage(2, 'Audio', {}, { replyLength: 59 })).wrapper
    expect(row(wrapper, 'Level Meter').find('button[role="switch"]').exists()).toBe(true)
  })

  it.each([
    { name: 'outside quad mode a five-way choice', fields: {}, radio: true },
    { name: 'in quad mode a switch', fields: { MVMode: 1 }, radio: false },
  ])('from a 60-value reply it is $name', async ({ fields, radio }) => {
    wrapper = (await mountPage(2, 'Audio', fields)).wrapper
    const r = row(wrapper, 'Level Meter')
    expect(r.find('button[role="switch"]').exists()).toBe(!radio)
    if (radio) expect(radioOptions(r).map(([l]) => l)).toEqual(['OFF', '2CH', '4CH', '8CH', '16CH'])
  })
})

describe('audio channel lists follow the input', () => {
  it.each([
    { name: 'HDMI', Source: 7, pairs: 4, singles: 8 },
    { name: 'SDI', Source: 0, pairs: 8, singles: 16 },
  ])('code 2 on $name: $pairs pairs, $singles channels', async ({ Source, pairs, singles }) => {
    wrapper = (await mountPage(2, 'Audio', { Source })).wrapper
    expect(radioOptions(row(wrapper, 'Vector CH'))).toHaveLength(pairs)
    expect(radioOptions(row(wrapper, 'Audio Left Out'))).toHaveLength(singles)
    expect(radioOptions(row(wrapper, 'Audio Right Out'))).toHaveLength(singles)
    expect(radioOptions(row(wrapper, 'Vector CH')).at(-1)![0]).toBe(`CH${2 * pairs - 1}&CH${2 * pairs}`)
  })

  it.each([
    { Source: 7, pairs: 4 },
    { Source: 0, pairs: 8 },
  ])('code 135 left output on input $Source offers $pairs pairs', async ({ Source, pairs }) => {
    wrapper = (await mountPage(135, 'Audio', { Source })).wrapper
    expect(radioOptions(row(wrapper, 'Audio Left Out'))).toHaveLength(pairs)
  })
})

describe('offered options', () => {
  it.each([
    { name: 'code 6 colour temperature has no 0 or 1', code: 6, kind: 'Picture', label: 'Color Temp', values: [2, 3, 4, 5] },
    { name: 'code 135 colour temperature has no 0 or 1', code: 135, kind: 'Picture', label: 'Color Temp', values: [2, 3, 4, 5] },
    { name: 'code 2 colour temperature', code: 2, kind: 'Picture', label: 'Color Temp', values: [0, 1, 2, 3, 4, 5] },
    { name: 'code 135 Wave has no 1', code: 135, kind: 'Function', label: 'Wave', values: [0, 2, 3, 4] },
    { name: 'code 135 Source is SDI or HDMI', code: 135, kind: 'Source', label: 'Source', values: [0, 7] },
    { name: 'code 2 Thickness is 1 to 15', code: 2, kind: 'Marker', label: 'Thickness',
      values: Array.from({ length: 15 }, (_, i) => i + 1) },
    { name: 'code 135 Thickness is 1 to 7', code: 135, kind: 'Marker', label: 'Thickness', values: [1, 2, 3, 4, 5, 6, 7] },
    { name: 'code 6 Aspect Marker', code: 6, kind: 'Marker', label: 'Aspect Marker', values: [0, 1, 2, 3, 4, 5, 6, 7, 8] },
    { name: 'code 6 MV Mode', code: 6, kind: 'Source', label: 'MV Mode', values: [0, 1, 2, 3, 4, 5] },
  ])('$name', async ({ code, kind, label, values }) => {
    wrapper = (await mountPage(code, kind)).wrapper
    expect(radioOptions(row(wrapper, label)).map(([, v]) => v)).toEqual(values)
  })

  it('code 135 Histogram is a switch', async () => {
    wrapper = (await mountPage(135, 'Function')).wrapper
    expect(row(wrapper, 'Histogram').find('button[role="switch"]').exists()).toBe(true)
  })

  it('code 135 Marker Color names its colours in words', async () => {
    wrapper = (await mountPage(135, 'Marker')).wrapper
    expect(radioOptions(row(wrapper, 'Marker Color')).map(([l]) => l)).toEqual(['Black', 'Red', 'Green', 'Blue', 'White'])
  })
})

describe('marker page on a quad screen', () => {
  it.each([
    { code: 2, MVMode: 1 },
    { code: 6, MVMode: 5 },
  ])('code $code shows its values but takes no input on any row', async ({ code, MVMode }) => {
    wrapper = (await mountPage(code, 'Marker', { MVMode, AspectMarker: 3 })).wrapper
    expect(rowLabels(wrapper)).toEqual(MARKER)
    expect(row(wrapper, 'Center Marker').find('button[role="switch"]').attributes('disabled')).toBeDefined()
    expect(row(wrapper, 'Marker Color').find('.ant-segmented-disabled').exists()).toBe(true)
    for (const label of ['Aspect Marker', 'Safety Marker', 'Aspect  Mat.', 'Thickness']) {
      const inputs = row(wrapper, label).findAll('input')
      expect(inputs.every((i) => (i.element as HTMLInputElement).disabled)).toBe(true)
    }
    expect(row(wrapper, 'Aspect Marker').find('.ant-radio-button-wrapper-checked').text()).toBe('2.35:1')
  })

  it('code 135 has no quad mode and is never disabled', async () => {
    wrapper = (await mountPage(135, 'Marker')).wrapper
    expect(wrapper.findAll('input').every((i) => !(i.element as HTMLInputElement).disabled)).toBe(true)
  })
})

describe('UMD tabs', () => {
  it.each([
    { code: 2, fields: { MVMode: 1 }, tabs: 4 },
    { code: 2, fields: {}, tabs: 1 },
    { code: 6, fields: { MVMode: 5 }, tabs: 4 },
    { code: 6, fields: { MVMode: 1 }, tabs: 1 },
  ])('code $code with $fields shows $tabs tab(s)', async ({ code, fields, tabs }) => {
    wrapper = (await mountPage(code, 'UMD', fields)).wrapper
    expect(wrapper.findAll('[role="tab"]')).toHaveLength(tabs)
    expect(rowLabels(wrapper)[0]).toBe('Tally')
  })
})
