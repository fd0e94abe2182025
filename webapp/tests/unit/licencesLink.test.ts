// The version corner of the main view links to the notices the server
// carries, in the chosen language, in a tab of its own.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { BadgeRibbon } from 'ant-design-vue'
import MainView from '@/views/MainView.vue'
import { i18n } from '@/i18n'

vi.mock('@/api/system', () => ({ getVersion: vi.fn(() => Promise.resolve({ data: '1.0.15', message: 'OK' })) }))

afterEach(() => {
  i18n.global.locale.value = 'enUS'
})

describe('licences link', () => {
  it.each([
    ['enUS', 'Licences'],
    ['zhCN', '许可证'],
    ['esES', 'Licencias'],
  ] as const)('in %s it reads %s and opens /licenses beside the version', async (locale, text) => {
    setActivePinia(createPinia())
    i18n.global.locale.value = locale
    const parts = ['DeviceList', 'DeviceName', 'LangDraw', 'OperateView', 'PortView', 'ScreenView', 'SourceInput']
    const w = mount(MainView, {
      global: { plugins: [i18n], provide: { langdraw: false }, stubs: Object.fromEntries(parts.map((p) => [p, true])) },
    })
    await flushPromises()
    const ribbon = w.findComponent(BadgeRibbon)
    expect(ribbon.text()).toContain('1.0.15')
    const link = ribbon.find('a')
    expect(link.attributes('href')).toBe('/licenses')
    expect(link.attributes('target')).toBe('_blank')
    expect(link.attributes('rel')).toContain('noopener')
    expect(link.text()).toBe(text)
  })
})
