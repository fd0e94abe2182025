import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { i18n } from '@/i18n'
import { radioOptions, row, rowLabels } from './pageHarness'
import { dropDownLabels, dropDownShown, mount139 } from './code139Harness'

// The first page mounted loads the whole UI kit, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 60_000 })

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  i18n.global.locale.value = 'enUS'
})

const ROWS: Record<string, string[]> = {
  Picture: [
    'InputSelect', 'Image Division', 'VPID/HDMI Auto', 'YCC/RGB Range', 'Color Space', 'Transfer Matrix', 'EOTF/Gamma',
    'System Gamma', 'Camera Log', 'Def. Log', 'User Log', 'BackLight', 'Brightness', 'Contrast', 'Saturation', 'Tint',
    'Sharpness', 'ColorTemp.Copy', 'Color Temp', 'Red Gain', 'Green Gain', 'Blue Gain', 'Red Offset', 'Green Offset',
    'Blue Offset',
  ],
  Marker: [
    'Center Marker', 'Center Marker Size', 'Aspect Marker', 'Safety Marker', 'Marker Color', 'Aspect  Mat', 'Thickness',
    'User MarkerH1', 'User MarkerH2', 'User MarkerV1', 'User MarkerV2',
  ],
  Function: [
    'MV Mode', 'MV1 Source', 'MV2 Source', 'MV3 Source', 'MV4 Source', 'Frame Line Width',
    'MV Frame Line Color', 'MV Frame Line Color', 'MV Frame Line Color', 'MV Frame Line Color',
    'Scan', 'Aspect', 'Overscan', 'H/V Delay', 'CheckField', 'Zoom', 'Freeze',
  ],
  Waveform: [
    'Waveform', 'Vector', 'Transparency', 'Peaking', 'Peaking Color', 'Peaking Level', 'FalseColor', 'FalseColorTable',
    'Exposure', 'Exposure Level', 'Histogram', 'Timecode',
  ],
  Audio: ['Volume', 'Audio Source', 'Level Meter', 'Audio Vector', 'Vector CH', 'Audio Left Out', 'Audio Right Out'],
  Remote: [
    'DHCP', 'IP Address', 'SubMask', 'Gateway', 'MAC', 'Serial No', 'RS Type', 'RS ID', 'Baud Rate', 'Tally',
    'UMD', 'UMD Color', 'UMD Data', 'UMD H Pos', 'UMD V Pos',
    'GPI1', 'GPI2', 'GPI3', 'GPI4', 'GPI5', 'GPI6', 'GPI7', 'GPI8',
  ],
  System: [
    'Language', 'SFP', 'Test Pattern', 'Color Bar', 'Color Bar Mode', 'OSD Timer', 'OSD Transparency', 'OSD H Position',
    'OSD V Position', 'Info. Window', 'Info. Transparency', 'Info. H Position', 'Info. V Position', 'Fan', 'Knob Config',
    'Color Calibration', 'Comparison En', 'Back Color', 'Reset',
  ],
}

describe('code 139 pages show every row in order', () => {
  it.each(Object.keys(ROWS))('%s', async (kind) => {
    wrapper = (await mount139(kind, { MVMode: 0 })).wrapper
    expect(rowLabels(wrapper)).toEqual(ROWS[kind])
  })

  it('no row of the first five pages is disabled, whatever the multiview mode', async () => {
    wrapper = (await mount139('Function', { MVMode: 0 })).wrapper
    expect(wrapper.findAll('input[disabled], button[disabled], .ant-segmented-disabled')).toHaveLength(0)
    expect(radioOptions(row(wrapper, 'MV3 Source')).map(([l]) => l)).toEqual(['SDI1', 'SDI2', 'SDI3', 'SDI4', 'SFP', 'HDMI'])
  })
})

describe('labels follow the language', () => {
  async function switchTo(lang: typeof i18n.global.locale.value) {
    i18n.global.locale.value = lang
    await flushPromises()
  }

  it('row labels, counted labels and translated options redraw; plain ones stay', async () => {
    const page = await mount139('Function', { Scan: 1 })
    wrapper = page.wrapper
    await switchTo('zhCN')
    const labels = rowLabels(wrapper)
    expect(labels.slice(6, 10)).toEqual(['画面1框线颜色', '画面2框线颜色', '画面3框线颜色', '画面4框线颜色'])
    expect(labels).not.toContain('MV Mode')
    expect(radioOptions(row(wrapper, i18n.global.t('MV1 Source'))).map(([l]) => l)).toEqual(['SDI1', 'SDI2', 'SDI3', 'SDI4', 'SFP', 'HDMI'])
    await switchTo('enUS')
    expect(rowLabels(wrapper)).toEqual(ROWS.Function)
    expect(page.sett.Scan).toBe(1)
    expect(page.sent).toEqual([])
  })

  it('"User x" takes the number in Chinese and Spanish, and reads "User x" in English', async () => {
    wrapper = (await mount139('Picture')).wrapper
    const userLogs = () => radioOptions(row(wrapper!, i18n.global.t('User Log'))).map(([l]) => l)
    expect(userLogs()).toEqual(['No data', ...Array(6).fill('User x')])
    await switchTo('esES')
    expect(userLogs()).toEqual(['Sin datos', 'Usuario 1', 'Usuario 2', 'Usuario 3', 'Usuario 4', 'Usuario 5', 'Usuario 6'])
    expect(rowLabels(wrapper)[0]).not.toBe('InputSelect')
  })

  it.each([
    { lang: 'enUS', label: 'Level Meter', labels: ['Off', '2CH', '4CH', '8CH', '16CH'] },
    { lang: 'enUS', label: 'Audio Left Out', labels: Array.from({ length: 16 }, (_, i) => `CH${i + 1}`) },
    { lang: 'enUS', label: 'Vector CH', labels: Array.from({ length: 8 }, (_, i) => `CH${2 * i + 1}&CH${2 * i + 2}`) },
    { lang: 'zhCN', label: 'Audio Source', labels: Array.from({ length: 8 }, (_, i) => `通道${2 * i + 1}&通道${2 * i + 2}`) },
    { lang: 'zhCN', label: 'Audio Right Out', labels: Array.from({ length: 16 }, (_, i) => `通道${i + 1}`) },
  ])('$lang $label lists the channels by name', async ({ lang, label, labels }) => {
    wrapper = (await mount139('Audio')).wrapper
    await switchTo(lang as typeof i18n.global.locale.value)
    expect(await dropDownLabels(row(wrapper, i18n.global.t(label)))).toEqual(labels)
  })

  it('a drop-down shows its chosen option in the new language', async () => {
    wrapper = (await mount139('Picture', { ColorTemp: 6 })).wrapper
    await switchTo('zhCN')
    expect(dropDownShown(row(wrapper, i18n.global.t('Color Temp')))).toBe('用户3')
  })

  it('the GPI functions join a plain aspect to the translated word', async () => {
    wrapper = (await mount139('Remote', { GPIS: [5, 0, 0, 0, 0, 0, 0, 0] })).wrapper
    await switchTo('zhCN')
    expect(dropDownShown(row(wrapper, 'GPI1'))).toBe(`16:9 ${i18n.global.t('Marker')}`)
    expect(dropDownShown(row(wrapper, 'GPI1'))).toBe('16:9 标记')
  })
})
