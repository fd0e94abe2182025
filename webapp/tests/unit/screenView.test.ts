import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ScreenView from '@/views/main/ScreenView.vue'
import { useDataCacheStore } from '@/stores/dataCache'
import { FakeWebSocket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { mountWithStores } from './support/mountWithStores'
import { resp } from './support/resp'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))

const D = { deviceId: 3, deviceCode: 138, ip: '10.0.0.3' }
let sock: FakeWebSocket

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  document.body.innerHTML = ''
  setActivePinia(createPinia())
  sock = connectFake()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

function withScreens(screens: number[]) {
  const data = useDataCacheStore()
  data.CurrentDevice = D
  for (const screenId of screens) sock.reply(resp({ ...D, screenId }))
  sock.sent = []
  return data
}

async function settle() {
  await vi.advanceTimersByTimeAsync(400)
  await flushPromises()
}

it('shows one box per screen with its ordinal, the current one marked', async () => {
  withScreens([1, 2, 4])
  const w = mountWithStores(ScreenView)
  await settle()
  const boxes = w.findAll('.screen-box')
  expect(boxes.map((b) => b.text())).toEqual(['1', '2', '3'])
  expect(boxes.map((b) => b.classes('screen-box--current'))).toEqual([true, false, false])
  w.unmount()
})

it('clicking another screen selects and reads it; the current one sends nothing', async () => {
  const data = withScreens([1, 2])
  const w = mountWithStores(ScreenView)
  await settle()
  await w.find('[data-screen="1"]').trigger('click')
  expect(sock.sent).toEqual([])
  await w.find('[data-screen="2"]').trigger('click')
  expect(data.CurrentScreenId).toBe(2)
  expect(sock.requests).toEqual([{ cmd: 'read', deviceId: 3, ip: '10.0.0.3', screenId: 2 }])
  w.unmount()
})

it('the context menu copies a screen to all others', async () => {
  const data = withScreens([1, 2, 4])
  data.CurrentScreenId = 2
  const w = mountWithStores(ScreenView)
  await settle()
  await w.find('[data-screen="1"]').trigger('contextmenu')
  await settle()
  const all = [...document.body.querySelectorAll('.ant-dropdown-menu-item')].find((el) => el.textContent === 'Copy to All')
  expect(all).toBeDefined()
  // The monitor answers every read 10 ms late.
  sock.answer = (r) => (r.cmd === 'read' ? resp({ ...D, screenId: r.screenId as number }) : undefined)
  ;(all as HTMLElement).click()
  for (let t = 0; t < 5000 && sock.requests.filter((r) => r.cmd === 'display').length < 2; t += 10) await vi.advanceTimersByTimeAsync(10)
  expect(data.CurrentScreenId).toBe(1)
  expect(sock.requests.map((r) => `${r.cmd}@${r.screenId}`)).toEqual([
    'read@1', 'read@2', 'picture@2', 'funcs@2', 'source@2', 'display@2', 'read@4', 'picture@4', 'funcs@4', 'source@4', 'display@4',
  ])
  // The progress bars' component loads after the first screen.
  await vi.dynamicImportSettled()
  await flushPromises()
  expect(w.findAll('.screen-box__progress')).toHaveLength(2)
  // The pause after the last write, then the 3 s the progress stays.
  await vi.advanceTimersByTimeAsync(100 + 3000)
  await flushPromises()
  expect(w.findAll('.screen-box__progress')).toHaveLength(0)
  w.unmount()
})

it('offers no menu with a single screen', async () => {
  withScreens([1])
  const w = mountWithStores(ScreenView)
  await settle()
  await w.find('[data-screen="1"]').trigger('contextmenu')
  await settle()
  expect(document.body.querySelector('.ant-dropdown-menu')).toBeNull()
  w.unmount()
})

it('shows placeholders without screens', async () => {
  const w = mountWithStores(ScreenView)
  await settle()
  expect(w.findAll('.screen-box')).toHaveLength(0)
  expect(w.findAll('.ant-skeleton-button')).toHaveLength(10)
  w.unmount()
})

it.each([
  { name: 'one other screen', item: 'Screen 3', then: ['read@4', 'picture@4', 'funcs@4', 'source@4', 'display@4'] },
  {
    name: 'all others',
    item: 'Copy to All',
    then: ['read@1', 'picture@1', 'funcs@1', 'source@1', 'display@1', 'read@4', 'picture@4', 'funcs@4', 'source@4', 'display@4'],
  },
])('the card\'s "Copy to" copies the open screen to $name', async ({ item, then }) => {
  const data = withScreens([1, 2, 4])
  data.CurrentScreenId = 2
  const w = mountWithStores(ScreenView)
  await settle()
  const button = w.find('.screen-view__copy')
  expect(button.text()).toContain('Copy to')
  await button.trigger('click')
  await settle()
  const entry = [...document.body.querySelectorAll('.screen-view__copy-menu .ant-dropdown-menu-item')].find((el) => el.textContent?.trim() === item)
  expect(entry).toBeDefined()
  // The monitor answers every read 10 ms late; each screen is read before it is written.
  sock.answer = (r) => (r.cmd === 'read' ? resp({ ...D, screenId: r.screenId as number }) : undefined)
  const displays = then.filter((c) => c.startsWith('display')).length
  ;(entry as HTMLElement).click()
  for (let t = 0; t < 5000 && sock.requests.filter((r) => r.cmd === 'display').length < displays; t += 10) await vi.advanceTimersByTimeAsync(10)
  expect(sock.requests.map((r) => `${r.cmd}@${r.screenId}`)).toEqual(['read@2', ...then])
  w.unmount()
})

it.each([
  { name: 'a single screen', screens: [1], current: 1 },
  { name: 'no open screen', screens: [1, 2], current: null },
])('the card\'s "Copy to" is not offered with $name', async ({ screens, current }) => {
  const data = withScreens(screens)
  data.CurrentScreenId = current
  const w = mountWithStores(ScreenView)
  await settle()
  const button = w.find('.screen-view__copy')
  if (button.exists()) {
    expect(button.attributes('disabled')).toBeDefined()
    await button.trigger('click')
    await settle()
  }
  expect(document.body.querySelector('.screen-view__copy-menu')).toBeNull()
  w.unmount()
})
