import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import DeviceName from '@/views/main/DeviceName.vue'
import SourceInput from '@/views/main/SourceInput.vue'
import { useDataCacheStore } from '@/stores/dataCache'
import { mountWithStores } from './support/mountWithStores'

beforeEach(() => {
  document.body.innerHTML = ''
  setActivePinia(createPinia())
})

const cards = [
  { card: 'SourceInput', component: SourceInput, field: 'sigForBuff' },
  { card: 'DeviceName', component: DeviceName, field: 'deviceName' },
]

const texts = [
  { name: 'NUL padding is not drawn', raw: '1920x1080p59.94\0\0\0', shown: '1920x1080p59.94' },
  { name: 'a field of padding alone shows nothing', raw: '\0'.repeat(16), shown: null },
  { name: 'blanks are the device\'s own and stay', raw: ' SDI 1 \0', shown: ' SDI 1 ' },
  { name: 'an unfilled field shows nothing', raw: undefined, shown: null },
]

describe('input signal and device name cards', () => {
  it.each(cards.flatMap((c) => texts.map((t) => ({ ...c, ...t }))))('$card: $name', async ({ component, field, raw, shown }) => {
    const data = useDataCacheStore()
    data.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    data.CurrentScreenId = 1
    if (raw !== undefined) data.Sett[field] = raw
    const wrapper = mountWithStores(component)
    await nextTick()
    const value = wrapper.find('.panel-card__value')
    if (shown === null) expect(value.exists()).toBe(false)
    else expect(value.element.textContent).toBe(shown)
    // The record itself keeps what the device sent.
    expect(data.Sett[field]).toBe(raw)
    wrapper.unmount()
  })
})
