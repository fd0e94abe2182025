// A monitor's page reads the open screen once a second. A reply that finds
// the screen as the page shows it must wake no view at all; a reply that
// changes one field must redraw only the control that shows it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, defineComponent, h, ref, type ComponentPublicInstance } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, storeToRefs } from 'pinia'
import { i18n } from '@/i18n'
import { soptPlugin } from '@/plugins/sopt'
import { ContextNames } from '@/composables/deviceContext'
import { useDataCacheStore } from '@/stores/dataCache'
import { LONG_REPLY } from '@/devices/code_2'
import { RUN_MS } from '@/components/controls/freeSliderMath'
import { pageOf } from './views/pageHarness'

// The first page mounted loads the whole UI kit, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

const device = { deviceId: 1, deviceCode: 2, ip: '10.77.0.2' }

/** Which component a hook ran in, and for the kit's controls the row that holds it. */
function where(vm: ComponentPublicInstance): string {
  const name = vm.$options.name ?? vm.$options.__name ?? 'anonymous'
  const el = vm.$el as Node | null
  const item = el instanceof Element ? el.closest('.ant-form-item') : el?.parentElement?.closest('.ant-form-item')
  const label = item?.querySelector('.ant-form-item-label > label')?.textContent
  return label ? `${name} in ${label}` : name
}

let wrapper: VueWrapper | undefined
let store: ReturnType<typeof useDataCacheStore>
/** Views a reactive change reached (whether or not they then drew), and views that drew again. */
let woken: string[]
let drawn: string[]
let reply: number[]

function answer() {
  store.update({ code: 200, message: '', cmd: 'read', screenId: 1, data: [...reply], ...device })
}

/** One second of the page: the periodic read goes out and its answer lands. */
async function oneSecond() {
  store.CountHeartBeat(device.ip)
  answer()
  await flushPromises()
}

beforeEach(async () => {
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useDataCacheStore()
  store.CurrentDevice = device
  reply = Array.from({ length: LONG_REPLY }, () => 0)
  reply[0] = 50
  answer()
  woken = []
  drawn = []
  // What the root view and the Operate card show from the store beside the
  // panel: the offline banner and whether the screen is still being read.
  const Page = defineComponent({
    name: 'MonitorPage',
    setup() {
      const { offline, CurrentReady } = storeToRefs(store)
      const reading = computed(() => !CurrentReady.value)
      return () => h('div', [offline.value ? h('p', 'offline') : null, reading.value ? h('p', 'reading') : null, h(pageOf(2, 'Picture'))])
    },
  })
  wrapper = mount(Page, {
    attachTo: document.body,
    global: {
      plugins: [pinia, i18n, soptPlugin],
      provide: {
        [ContextNames.isConnect]: ref(true),
        [ContextNames.send]: () => true,
        [ContextNames.dataStore]: store,
        [ContextNames.dataStoreRef]: storeToRefs(store),
      },
      mixins: [
        {
          renderTriggered(this: ComponentPublicInstance) {
            woken.push(where(this))
          },
          beforeUpdate(this: ComponentPublicInstance) {
            drawn.push(where(this))
          },
        },
      ],
    },
  })
  await flushPromises()
  await oneSecond()
  // The sliders glide to the values first read; the page is idle once they are there.
  await new Promise((done) => setTimeout(done, 2 * RUN_MS))
  await flushPromises()
  woken.length = 0
  drawn.length = 0
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

describe('a page left alone', () => {
  it('wakes no view while every reply finds the screen unchanged', async () => {
    for (let i = 0; i < 3; i++) await oneSecond()
    expect(woken).toEqual([])
    expect(drawn).toEqual([])
    expect(wrapper!.text()).not.toContain('reading')
  })

  it.each([
    { name: 'a slider level', byte: 0, value: 33, label: 'Brightness', control: 'HSlider' },
    { name: 'another slider level', byte: 3, value: 80, label: 'Tint', control: 'HSlider' },
    { name: 'a choice', byte: 6, value: 4, label: 'Color Temp', control: 'XRadioGroup' },
  ])('redraws only the row of a field the monitor changed: $name', async ({ byte, value, label, control }) => {
    reply[byte] = value
    await oneSecond()
    const ours = (list: string[]) => list.filter((w) => /^(HSlider|XRadioGroup|XSwitch|MonitorPage|PanelForm)\b/.test(w))
    expect(ours(drawn)).toEqual([`${control} in ${label}`])
    expect(drawn.every((w) => w.endsWith(` in ${label}`))).toBe(true)
    expect(store.Sett[label === 'Color Temp' ? 'ColorTemp' : label]).toBe(value)
    // The next reply brings nothing new: nothing more is drawn.
    drawn.length = 0
    woken.length = 0
    await oneSecond()
    expect(drawn).toEqual([])
    expect(woken).toEqual([])
  })

  it('still raises the offline banner at the fifth unanswered read, and a reply clears it', async () => {
    for (let i = 0; i < 5; i++) store.CountHeartBeat(device.ip)
    await flushPromises()
    expect(wrapper!.text()).toContain('offline')
    answer()
    await flushPromises()
    expect(wrapper!.text()).not.toContain('offline')
  })
})
