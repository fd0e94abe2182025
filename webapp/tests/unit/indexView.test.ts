import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import IndexView from '@/views/IndexView.vue'
import { i18n } from '@/i18n'
import { useDataCacheStore } from '@/stores/dataCache'
import { useLangStore } from '@/stores/lang'
import { shutDown } from '@/api/system'
import { FakeWebSocket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { resp } from './support/resp'
import { notify } from '@/composables/notify'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))
vi.mock('@/views/MainView.vue', () => ({ __esModule: true, default: { name: 'MainView', template: '<div class="main-stub" />' } }))
vi.mock('@/api/system', () => ({
  shutDown: vi.fn(() => Promise.resolve({ message: 'OK' })),
  serverAnswers: vi.fn(() => Promise.resolve(true)),
}))

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  document.body.innerHTML = ''
  sessionStorage.clear()
  localStorage.clear()
  setActivePinia(createPinia())
  vi.mocked(shutDown).mockClear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

function mountIndex() {
  return mount(IndexView, { attachTo: document.body, global: { plugins: [i18n] } })
}

const exitButton = () => document.body.querySelector<HTMLElement>('.index-view__exit')!

describe('exit button', () => {
  it('shuts down on a second click within a second and says that Corvane has stopped', async () => {
    const sock = connectFake()
    const error = vi.spyOn(notify, 'error')
    const w = mountIndex()
    await flushPromises()
    exitButton().click()
    await flushPromises()
    expect(exitButton().classList).toContain('index-view__exit--armed')
    expect(shutDown).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(900)
    exitButton().click()
    await vi.dynamicImportSettled()
    await flushPromises()
    expect(shutDown).toHaveBeenCalledTimes(1)
    expect(w.find('.index-view').exists()).toBe(false)
    expect(w.text()).toContain('Corvane has stopped')
    expect(w.text()).toContain('You can close this tab.')
    // The server's going closes the link: no "Connection lost" over that page.
    sock.serverClose()
    expect(error).not.toHaveBeenCalled()
    error.mockRestore()
    w.unmount()
  })

  it('leaves the page as it was when the server does not confirm the stop', async () => {
    vi.mocked(shutDown).mockImplementationOnce(() => Promise.reject(new Error('gone')))
    const w = mountIndex()
    await flushPromises()
    exitButton().click()
    exitButton().click()
    await vi.dynamicImportSettled()
    await flushPromises()
    expect(shutDown).toHaveBeenCalledTimes(1)
    expect(w.find('.index-view').exists()).toBe(true)
    expect(w.text()).not.toContain('Corvane has stopped')
    expect(exitButton().classList).not.toContain('index-view__exit--armed')
    w.unmount()
  })

  it('two clicks 1.2 s apart only arm it again', async () => {
    const w = mountIndex()
    await flushPromises()
    exitButton().click()
    await vi.advanceTimersByTimeAsync(1000)
    await flushPromises()
    expect(exitButton().classList).not.toContain('index-view__exit--armed')
    await vi.advanceTimersByTimeAsync(200)
    exitButton().click()
    await flushPromises()
    expect(shutDown).not.toHaveBeenCalled()
    expect(exitButton().classList).toContain('index-view__exit--armed')
    w.unmount()
  })
})

it('starts in English whatever the tab chose before', () => {
  sessionStorage.setItem('LANG', 'esES')
  const w = mountIndex()
  expect(useLangStore().lang).toBe('enUS')
  w.unmount()
})

describe('heartbeat', () => {
  it('re-reads the current screen while idle and raises the offline banner at the fifth miss', async () => {
    const sock = connectFake()
    const data = useDataCacheStore()
    data.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    sock.reply(resp({ screenId: 2 }))
    sock.sent = []
    const w = mountIndex()
    await flushPromises()
    expect(sock.requests).toEqual([{ cmd: 'read', deviceId: 1, ip: '10.0.0.1', screenId: 2 }])
    await vi.advanceTimersByTimeAsync(3100)
    await flushPromises()
    expect(data.offline).toBe(false)
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(sock.requests.length).toBeGreaterThanOrEqual(5)
    expect(data.offline).toBe(true)
    // The banner's component loads after the first screen.
    await vi.dynamicImportSettled()
    await flushPromises()
    expect(w.text()).toContain('Device Offline')
    sock.reply(resp({ screenId: 2 }))
    await flushPromises()
    expect(w.text()).not.toContain('Device Offline')
    w.unmount()
  })

  it('sends nothing while no screen is selected', async () => {
    const sock = connectFake()
    const w = mountIndex()
    await vi.advanceTimersByTimeAsync(5000)
    expect(sock.sent).toEqual([])
    w.unmount()
  })
})
