import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useScreenCopy } from '@/composables/useScreenCopy'
import { useDataCacheStore } from '@/stores/dataCache'
import { useWsStore } from '@/stores/ws'
import { FakeWebSocket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { resp } from './support/resp'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))

const D = { deviceId: 3, deviceCode: 138, ip: '10.0.0.3' }

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

it('copies screen 1 to all others: one read, four writes per screen, progress kept 3 s', async () => {
  const sock = connectFake()
  const data = useDataCacheStore()
  data.CurrentDevice = D
  for (const screenId of [1, 2, 4]) sock.reply(resp({ ...D, screenId }))
  data.CurrentScreenId = 2
  sock.sent = []

  const { copying, progress, copyScreen } = useScreenCopy(data, useWsStore().send)
  const done = copyScreen(1, [2, 4])
  expect(data.CurrentScreenId).toBe(1)
  expect(copying.value).toBe(true)
  expect(sock.requests).toEqual([{ cmd: 'read', deviceId: 3, ip: '10.0.0.3', screenId: 1 }])

  await vi.advanceTimersByTimeAsync(500)
  const seen: string[] = []
  for (let i = 0; i < 8; i++) {
    seen.push(`${progress.value[2] ?? 0}/${progress.value[4] ?? 0}`)
    await vi.advanceTimersByTimeAsync(100)
  }
  expect(seen).toEqual(['25/0', '50/0', '75/0', '100/0', '100/25', '100/50', '100/75', '100/100'])
  expect(sock.requests.slice(1).map((r) => `${r.cmd}@${r.screenId}`)).toEqual([
    'picture@2', 'funcs@2', 'source@2', 'display@2', 'picture@4', 'funcs@4', 'source@4', 'display@4',
  ])

  await vi.advanceTimersByTimeAsync(2999)
  expect(copying.value).toBe(true)
  await vi.advanceTimersByTimeAsync(1)
  await done
  expect(copying.value).toBe(false)
  expect(progress.value).toEqual({})
})

it('a failure still clears the copy after 3 s', async () => {
  const data = useDataCacheStore()
  data.CurrentDevice = D
  const { copying, copyScreen } = useScreenCopy(data, () => false)
  const done = copyScreen(1, [2])
  await vi.advanceTimersByTimeAsync(3000)
  await done
  expect(copying.value).toBe(false)
})
