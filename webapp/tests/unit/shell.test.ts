import { nextTick } from 'vue'
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { i18n, t } from '@/i18n'
import enUS from '@/i18n/enUS'
import esES from '@/i18n/esES'
import zhCN from '@/i18n/zhCN'
import { px2rem, sopt } from '@/plugins/sopt'
import { rootFontSize } from '@/plugins/rootSize'
import { useLangStore } from '@/stores/lang'

describe('root size', () => {
  it.each([
    [960, 12],
    [1024, 12],
    [1440, 12],
    [1920, 16],
    [2400, 20],
  ])('a window %i pixels wide gives %i', (width, size) => {
    expect(rootFontSize(width)).toBe(size)
  })
})

describe('$sopt and $px2rem', () => {
  it.each([
    { name: 'sources with gaps', labels: ['SDI', -1, -1, -1, -1, -1, -1, 'HDMI'], values: [0, 7] },
    { name: 'leading gaps', labels: [-1, -1, '6500K', '7500K', '9300K', 'User'], values: [2, 3, 4, 5] },
    { name: 'all gaps', labels: [-1, -1], values: [] },
    { name: 'numbers as labels', labels: [10, 20], values: [0, 1] },
  ])('$name', ({ labels, values }) => {
    const options = sopt(labels)
    expect(options.map((o) => o.value)).toEqual(values)
    expect(options.map((o) => o.label)).toEqual(values.map((v) => labels[v]))
  })

  it.each([
    [32, '2rem'],
    ['24px', '1.5rem'],
    ['50%', '50%'],
  ])('px2rem(%s) is %s', (size, rem) => {
    expect(px2rem(size)).toBe(rem)
  })
})

describe('message catalogue', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('holds the same keys in Chinese and Spanish, and every English entry in both', () => {
    expect(Object.keys(zhCN).length).toBeGreaterThan(Object.keys(enUS).length)
    expect(Object.keys(esES)).toEqual(Object.keys(zhCN))
    expect(Object.keys(enUS).length).toBeGreaterThan(0)
    for (const key of Object.keys(enUS)) expect(zhCN).toHaveProperty([key])
  })

  it('keeps the placeholders of every translation', () => {
    const holes = (s: string) => (s.match(/\{\w+\}/g) ?? []).sort().join()
    for (const key of Object.keys(zhCN)) {
      expect(holes(zhCN[key]), key).toBe(holes(esES[key]))
    }
    expect(holes(zhCN['User x'])).toBe('{n}')
  })

  it.each([
    { key: 'Def. Log', enUS: 'Def. Log', zhCN: '默认Log', esES: 'Log predeterminado' },
    { key: 'ColorTemp.Copy', enUS: 'ColorTemp.Copy', zhCN: '色温复制', esES: 'Copiar temperatura de color' },
    { key: 'common.timeout', enUS: 'Time Out', zhCN: '网络超时', esES: 'Tiempo de espera de red agotado' },
    { key: 'Brightness', enUS: 'Brightness', zhCN: '亮度', esES: 'Brillo' },
    { key: 'Please input a number', enUS: 'Please input a number', zhCN: '请输入数字', esES: 'Introduzca un número' },
    { key: 'Not a key', enUS: 'Not a key', zhCN: 'Not a key', esES: 'Not a key' },
  ])('$key shows in each language', (row) => {
    const lang = useLangStore()
    for (const code of ['enUS', 'zhCN', 'esES'] as const) {
      lang.setLang(code)
      expect(t(row.key)).toBe(row[code])
    }
  })

  it('fills placeholders', () => {
    const lang = useLangStore()
    lang.setLang('enUS')
    expect(t('CH', { a: 'L', b: 1 })).toBe('LCH1')
    expect(t('CH_CH', { a: 1, b: 2 })).toBe('CH1&CH2')
    lang.setLang('zhCN')
    expect(t('User x', { n: 3 })).toBe('用户3')
  })
})

describe('language store', () => {
  beforeEach(() => {
    sessionStorage.clear()
    setActivePinia(createPinia())
  })

  it('starts in English and keeps the choice in the tab storage', async () => {
    const lang = useLangStore()
    expect(lang.lang).toBe('enUS')
    lang.setLang('esES')
    await nextTick()
    expect(sessionStorage.getItem('LANG')).toBe('esES')
    expect(lang.langText).toBe('Español')
    expect(i18n.global.locale.value).toBe('esES')
    expect(lang.locale.locale).toBe('es')
  })

  it('ignores codes outside the language list', () => {
    const lang = useLangStore()
    lang.setLang('zhCN')
    lang.setLang('frFR')
    expect(lang.lang).toBe('zhCN')
    expect(lang.locale.locale).toBe('zh-cn')
  })
})
