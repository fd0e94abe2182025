// The device list's search box loads apart from the first screen. Its code
// must be on its way as soon as a LAN link starts to open: the link takes a
// fixed wait to open, and the box is the first thing the operator uses then.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import DeviceList from '@/views/main/DeviceList.vue'
import { usePortStore } from '@/stores/port'
import { useWsStore } from '@/stores/ws'
import { FakeWebSocket } from './support/fakeSocket'
import { mountWithStores } from './support/mountWithStores'

const asked = vi.hoisted(() => ({ searchBox: 0 }))
vi.mock('@/components/SearchInput.vue', () => {
  asked.searchBox++
  return { default: { name: 'SearchInput', template: '<div class="search-stub" />' } }
})
// Nothing is fetched for being idle here: only the link may ask for the box.
vi.mock('@/composables/afterFirstScreen', () => ({
  afterFirstScreen: () => new Promise(() => {}),
  prefetchAfterFirstScreen: () => {},
}))
vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))
vi.mock('@/api/system', () => ({
  getLabels: vi.fn(() => Promise.resolve({ data: {}, message: 'OK' })),
  setLabel: vi.fn(() => Promise.resolve({ message: 'OK' })),
  getVersion: vi.fn(() => Promise.resolve({ data: '1.0.15', message: 'OK' })),
  serverAnswers: vi.fn(() => Promise.resolve(true)),
}))

beforeEach(() => {
  // Timers stand still (the link never gets past its wait); setImmediate runs.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** Lets pending module loads and promises settle, without moving the timers. */
async function settle() {
  for (let i = 0; i < 50; i++) await new Promise((resolve) => setImmediate(resolve))
}

// In this order: a module, once loaded, is not asked for again.
it.each([
  // The serial link shows no search box.
  { mode: 'rs422' as const, url: 'ws://h/rs422?name=x&baudRate=9600', asks: false },
  { mode: 'lan' as const, url: 'ws://h/lan', asks: true },
])('a $mode link that starts to open asks for the search box: $asks', async ({ mode, url, asks }) => {
  usePortStore().portMode = mode
  const w = mountWithStores(DeviceList)
  await settle()
  expect(asked.searchBox).toBe(0)
  useWsStore().connect(url)
  await settle()
  // Still in the link's wait: no socket yet.
  expect(FakeWebSocket.instances).toEqual([])
  expect(useWsStore().connecting).toBe(true)
  expect(asked.searchBox).toBe(asks ? 1 : 0)
  w.unmount()
})
