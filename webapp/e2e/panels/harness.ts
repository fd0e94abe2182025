// A page for looking at the settings pages of device codes 2, 6 and 135
// without a server or a device: the operate area of the main view, laid out
// as the main view lays it out, with one screen filled from a made-up "read"
// reply. The query chooses the device and its state:
//   ?code=2|6|135  &quad=1  &hdmi=1  &short=1 (code 2's reply without byte 14)
import { createApp, defineComponent, h, provide, ref } from 'vue'
import { createPinia, storeToRefs } from 'pinia'
import { Card, ConfigProvider, StyleProvider, px2remTransformer } from 'ant-design-vue'
import 'ant-design-vue/dist/reset.css'
import '@/styles.css'
import { i18n } from '@/i18n'
import { rootSizePlugin } from '@/plugins/rootSize'
import { soptPlugin } from '@/plugins/sopt'
import { ContextNames } from '@/composables/deviceContext'
import { useDataCacheStore } from '@/stores/dataCache'
import OperateView from '@/views/main/OperateView.vue'
import './harness.css'

const query = new URLSearchParams(location.search)
const code = Number(query.get('code') ?? 2)
const quad = query.get('quad') === '1'
const hdmi = query.get('hdmi') === '1'
const short = query.get('short') === '1'

function text(s: string, length: number): number[] {
  return Array.from({ length }, (_, i) => s.charCodeAt(i) || 0)
}

/** A "read" reply in the shared skeleton of the three codes, with some settings on. */
function reply(): number[] {
  const source = hdmi ? 7 : 1
  const mvMode = code === 6 ? (quad ? 5 << 5 : 0) : quad ? 1 << 4 : 0
  const data = [
    50, 60, 45, 50, 30, 80, 3, mvMode | source,
    (1 << 3) | 2, (3 << 4) | 1, (2 << 4) | 3, 40, (1 << 4) | 2, (3 << 4) | 1, 2,
    (1 << 7) | 2, (1 << 5) | (1 << 2), (2 << 4) | (1 << 2), (3 << 5) | (1 << 3) | (1 << 2), 1 << 5,
    (2 << 4) | (1 << 3) | 1,
    ...text('1080p59.94', 18),
    ...text('Studio A', 16),
    0x9a, 0x0c, 0x21, 0x43, 0,
  ]
  return code === 2 && short ? [...data.slice(0, 14), ...data.slice(15, 59)] : data
}

/** Provides the device stores to everything below it, as the root view does. */
const HarnessFrame = defineComponent({
  props: { provides: { type: Object, required: true } },
  setup(props, { slots }) {
    for (const [key, value] of Object.entries(props.provides)) provide(key, value)
    return () => h('div', { class: 'harness' }, slots.default?.())
  },
})

const pinia = createPinia()
const app = createApp(
  defineComponent(() => {
    const store = useDataCacheStore()
    const device = { deviceId: 1, deviceCode: code, ip: '10.77.0.2' }
    store.update({ code: 200, message: '', cmd: 'read', screenId: 1, data: reply(), ...device })
    store.CurrentDevice = device
    // Every request a page sends, for the browser checks to read.
    const sent: unknown[] = ((window as unknown as { __sent: unknown[] }).__sent = [])
    const send = (req: unknown) => (sent.push(req), true)
    const theme = { token: { colorPrimary: '#0e93ec' } }
    const transformers = [px2remTransformer({ rootValue: 16 })]
    return () =>
      h(ConfigProvider, { theme }, () =>
        h(StyleProvider, { transformers }, () =>
          h(
            HarnessFrame,
            {
              provides: {
                [ContextNames.isConnect]: ref(true),
                [ContextNames.send]: send,
                [ContextNames.dataStore]: store,
                [ContextNames.dataStoreRef]: storeToRefs(store),
              },
            },
            () => [
              h('div', { class: 'harness__left' }, [h(Card, { class: 'harness__card', title: 'Device List' })]),
              h('div', { class: 'harness__right' }, [h(OperateView, { class: 'harness__grow' })]),
            ],
          ),
        ),
      )
  }),
)

app.use(pinia).use(i18n).use(rootSizePlugin).use(soptPlugin).mount('#app')
