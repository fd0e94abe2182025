// Mounts one settings page as the root view would: with the device stores
// provided by name, a device and screen selected, and `send` recorded.
import { vi } from 'vitest'
import { ref, type Component } from 'vue'
import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, storeToRefs } from 'pinia'
import { i18n } from '@/i18n'
import { soptPlugin } from '@/plugins/sopt'
import { ContextNames } from '@/composables/deviceContext'
import { useDataCacheStore } from '@/stores/dataCache'
import type { Req } from '@/ws/cmd'

export const pages = import.meta.glob<{ default: Component }>('@/views/code_*/*.vue', { eager: true })

export function pageOf(code: number, kind: string): Component {
  const hit = Object.entries(pages).find(([path]) => path.endsWith(`/code_${code}/${kind}.vue`))
  if (!hit) throw new Error(`no page ${kind} for code ${code}`)
  return hit[1].default
}

export interface MountedPage {
  wrapper: VueWrapper
  sent: Req[]
  /** The settings record the page is bound to. */
  sett: Record<string, any>
}

/**
 * Mounts the page of `kind` for a device of `code` whose current screen was
 * read with `reply` (zeros by default), then sets `fields` on the record.
 */
export async function mountPage(
  code: number,
  kind: string,
  fields: Record<string, unknown> = {},
  { replyLength = 60, connected = true } = {},
): Promise<MountedPage> {
  const pinia = createPinia()
  setActivePinia(pinia)
  const store = useDataCacheStore()
  const device = { deviceId: 1, deviceCode: code, ip: '10.77.0.2' }
  // The device is being opened: its first reply chooses the screen.
  store.CurrentDevice = device
  store.update({ code: 200, message: '', cmd: 'read', screenId: 1, data: new Array(replyLength).fill(0), ...device })
  Object.assign(store.Sett, fields)

  const sent: Req[] = []
  // The monitor answers a read at once with the reply it gave first: a write
  // the store holds back for a fresh read (a slow test can take longer than
  // the store's bound) then goes out. Only what the page writes is noted.
  const send = vi.fn((req: Req) => {
    if (!connected) return false
    if (req.cmd === 'read') {
      store.update({ code: 200, message: '', cmd: 'read', screenId: 1, data: new Array(replyLength).fill(0), ...device })
      return true
    }
    sent.push(req)
    return true
  })
  const wrapper = mount(pageOf(code, kind), {
    attachTo: document.body,
    global: {
      plugins: [pinia, i18n, soptPlugin],
      provide: {
        [ContextNames.isConnect]: ref(connected),
        [ContextNames.send]: send,
        [ContextNames.dataStore]: store,
        [ContextNames.dataStoreRef]: storeToRefs(store),
      },
    },
  })
  await flushPromises()
  return { wrapper, sent, sett: store.Sett }
}

/** The row labels in page order. */
export function rowLabels(w: VueWrapper): string[] {
  return w.findAll('.ant-form-item-label > label').map((l) => l.element.textContent ?? '')
}

export function row(w: VueWrapper, label: string): DOMWrapper<Element> {
  const hit = w.findAll('.ant-form-item').find((r) => r.find('.ant-form-item-label > label').element?.textContent === label)
  if (!hit) throw new Error(`no row "${label}" among ${JSON.stringify(rowLabels(w))}`)
  return hit
}

/** The option labels of a row's radio group, and their values. */
export function radioOptions(r: DOMWrapper<Element>): [string, number][] {
  return r.findAll('.ant-radio-button-wrapper').map((b) => [b.text(), Number((b.find('input').element as HTMLInputElement).value)])
}

export async function chooseRadio(r: DOMWrapper<Element>, label: string) {
  const option = r.findAll('.ant-radio-button-wrapper').find((b) => b.text() === label)
  if (!option) throw new Error(`no option "${label}"`)
  await option.find('input').setValue(true)
  await flushPromises()
}

export async function clickSwitch(r: DOMWrapper<Element>) {
  await r.find('button[role="switch"]').trigger('click')
  await flushPromises()
}

export async function chooseChip(r: DOMWrapper<Element>, index: number) {
  await r.findAll('.ant-segmented-item input')[index].trigger('change')
  await flushPromises()
}
