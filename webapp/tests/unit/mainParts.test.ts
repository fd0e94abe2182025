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

  it('sets a label through the dialog', async () => {
    const w = mountWithStores(DeviceList)
    const sock = connectFake()
    await settle()
    sock.reply(resp({ cmd: 'search', ...B, screenId: 0 }))
    await settle()
    await w.find('.device-row__label').trigger('click')
    await settle()
    // The dialog loads on its first opening.
    const area = await vi.waitFor(() => {
      const a = document.body.querySelector<HTMLTextAreaElement>('.ant-modal textarea')
      if (!a) throw new Error('dialog not loaded yet')
      return a
    }, { timeout: 20000 })
    area.value = 'Edit suite'
    area.dispatchEvent(new Event('input'))
    await settle()
    document.body.querySelector<HTMLButtonElement>('.ant-modal .ant-btn-primary')!.click()
    await settle()
    expect(setLabel).toHaveBeenCalledWith('10.0.0.2', 'Edit suite')
    expect(w.text()).toContain('Edit suite')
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
