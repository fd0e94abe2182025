import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import DeviceList from '@/views/main/DeviceList.vue'
import MenuView from '@/views/main/MenuView.vue'
import { buildPanelRegistry, type PanelLoader } from '@/views/menuEntries'
import { useDataCacheStore } from '@/stores/dataCache'
import { useMenuStore } from '@/stores/menu'
import { getLabels, setLabel } from '@/api/system'
import { FakeWebSocket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { mountWithStores } from './support/mountWithStores'
import { resp } from './support/resp'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))
vi.mock('@/api/system', () => ({
  getLabels: vi.fn(() => Promise.resolve({ data: { '10.0.0.1': 'Studio A' }, message: 'OK' })),
  setLabel: vi.fn(() => Promise.resolve({ message: 'OK' })),
  getVersion: vi.fn(() => Promise.resolve({ data: '1.0.15', message: 'OK' })),
  serverAnswers: vi.fn(() => Promise.resolve(true)),
}))

const A = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
const B = { deviceId: 2, deviceCode: 2, ip: '10.0.0.2' }

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  document.body.innerHTML = ''
  setActivePinia(createPinia())
  vi.mocked(setLabel).mockClear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

async function settle() {
  await vi.advanceTimersByTimeAsync(400)
  await flushPromises()
}

describe('DeviceList', () => {
  it('on connecting searches, loads labels and lists the answers with their labels', async () => {
    const w = mountWithStores(DeviceList)
    const sock = connectFake()
    await settle()
    expect(sock.requests).toEqual([{ cmd: 'search', deviceId: 255, screenId: 0 }])
    expect(getLabels).toHaveBeenCalled()
    sock.reply(resp({ cmd: 'search', ...A, screenId: 0 }))
    await settle()
    expect(w.text()).toContain('10.0.0.1')
    expect(w.text()).toContain('Studio A')
    w.unmount()
  })

  it.each([
    { name: 'one device, screen selected', devices: [A], screen: true, shown: false },
    { name: 'two devices, no screen', devices: [A, B], screen: false, shown: false },
    { name: 'two devices, screen selected', devices: [A, B], screen: true, shown: true },
  ])('Copy and Paste: $name', async ({ devices, screen, shown }) => {
    const w = mountWithStores(DeviceList)
    const sock = connectFake()
    await settle()
    for (const d of devices) sock.reply(resp({ cmd: 'search', ...d, screenId: 0 }))
    const data = useDataCacheStore()
    data.CurrentDevice = A
    if (screen) sock.reply(resp({ ...A, screenId: 1 }))
    await settle()
    expect(w.find('.device-list__copy').exists()).toBe(shown)
    w.unmount()
  })

  /** Lists B, opens its label dialog by its edit button and gives the dialog's box. */
  async function openLabelDialog() {
    const w = mountWithStores(DeviceList)
    const sock = connectFake()
    await settle()
    sock.reply(resp({ cmd: 'search', ...B, screenId: 0 }))
    await settle()
    await w.find('.device-row__edit').trigger('click')
    await settle()
    // The dialog loads on its first opening.
    const area = await vi.waitFor(() => {
      const a = document.body.querySelector<HTMLTextAreaElement>('.ant-modal textarea')
      if (!a) throw new Error('dialog not loaded yet')
      return a
    }, { timeout: 20000 })
    await settle()
    return { w, sock, area }
  }

  it('sets a label through the dialog', async () => {
    const { w, area } = await openLabelDialog()
    area.value = 'Edit suite'
    area.dispatchEvent(new Event('input'))
    await settle()
    document.body.querySelector<HTMLButtonElement>('.ant-modal .ant-btn-primary')!.click()
    await settle()
    expect(setLabel).toHaveBeenCalledWith('10.0.0.2', 'Edit suite')
    expect(w.text()).toContain('Edit suite')
    w.unmount()
  })

  it.each([
    { name: 'typed text', typed: 'Edit suite', saved: 'Edit suite' },
    { name: 'pasted lines', typed: 'Edit\nsuite\r\n2', saved: 'Edit suite 2' },
    { name: 'a trailing line break', typed: 'Edit suite\n', saved: 'Edit suite' },
  ])('the dialog focuses its box, keeps $name on one line and saves on Enter', async ({ typed, saved }) => {
    vi.mocked(setLabel).mockClear()
    const { w, area } = await openLabelDialog()
    expect(document.activeElement).toBe(area)
    area.value = typed
    area.dispatchEvent(new Event('input'))
    await settle()
    expect(area.value).not.toMatch(/[\r\n]/)
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    area.dispatchEvent(enter)
    expect(enter.defaultPrevented).toBe(true)
    await settle()
    expect(setLabel).toHaveBeenCalledWith('10.0.0.2', saved)
    w.unmount()
  })

  it('Enter while an input method composes saves nothing', async () => {
    vi.mocked(setLabel).mockClear()
    const { w, area } = await openLabelDialog()
    area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }))
    await settle()
    expect(setLabel).not.toHaveBeenCalled()
    w.unmount()
  })

  it('a click on the label opens the device, not the dialog', async () => {
    const w = mountWithStores(DeviceList)
    const sock = connectFake()
    await settle()
    sock.reply(resp({ cmd: 'search', ...B, screenId: 0 }))
    await settle()
    sock.sent = []
    await w.find('.device-row__label').trigger('click')
    await settle()
    expect(sock.requests[0]).toMatchObject({ cmd: 'read', deviceId: 2, ip: '10.0.0.2' })
    expect(useDataCacheStore().CurrentDevice).toMatchObject(B)
    expect(document.body.querySelector('.ant-modal')).toBeNull()
    w.unmount()
  })
})

describe('MenuView', () => {
  const load: PanelLoader = async () => ({ default: { template: '<div />' } })
  const registry = buildPanelRegistry(
    Object.fromEntries(['Display', 'Function', 'Picture'].map((k) => [`./code_138/${k}.vue`, load])),
  )

  it('shows the entries of the device code and starts on Picture', async () => {
    useDataCacheStore().CurrentDevice = { deviceId: 3, deviceCode: 138, ip: 'x' }
    const w = mountWithStores(MenuView, { props: { registry } })
    await settle()
    expect(w.findAll('.menu-view__entry').map((e) => e.text())).toEqual(['Picture', 'Function', 'Display'])
    const menu = useMenuStore()
    expect(menu.active).toBe('picture')
    expect(menu.activeCom).not.toBeNull()
    await w.findAll('.menu-view__entry')[2].trigger('click')
    expect([menu.active, menu.activeIndex]).toEqual(['display', 2])
    expect(w.emitted('select')).toHaveLength(2)
    w.unmount()
  })
})
