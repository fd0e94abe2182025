import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useScreenCopy } from '@/composables/useScreenCopy'
import { notify } from '@/composables/notify'
import { useDataCacheStore } from '@/stores/dataCache'
import { useOperationStore } from '@/stores/operation'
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

describe('a screen copy as a long operation', () => {
  function ready() {
    const sock = connectFake()
    const data = useDataCacheStore()
    data.CurrentDevice = D
    for (const screenId of [1, 2, 4]) sock.reply(resp({ ...D, screenId }))
    sock.sent = []
    return { sock, data, copy: useScreenCopy(data, useWsStore().send) }
  }

  it.each([
    { name: 'a reset', end: () => useDataCacheStore().$reset() },
    { name: 'a lost connection', end: () => FakeWebSocket.last.serverClose() },
  ])('$name stops it before its next write and clears it at once', async ({ end }) => {
    const { sock, copy } = ready()
    const done = copy.copyScreen(1, [2, 4])
    await vi.advanceTimersByTimeAsync(650)
    end()
    const sent = sock.sent.length
    await vi.advanceTimersByTimeAsync(10)
    await done
    expect(sock.sent).toHaveLength(sent)
    expect(copy.copying.value).toBe(false)
    expect(useOperationStore().busy).toBe(false)
  })

  it('does not start while a paste runs', async () => {
    const warning = vi.spyOn(notify, 'warning').mockImplementation(() => {})
    const { sock, copy } = ready()
    const paste = useOperationStore().begin('paste')!
    await copy.copyScreen(1, [2])
    expect(sock.sent).toEqual([])
    expect(warning).toHaveBeenCalledWith('Another copy or paste is running', 'operation')
    useOperationStore().end(paste)
  })

  it('holds the lock while it writes, not while the progress lingers', async () => {
    const { copy } = ready()
    const done = copy.copyScreen(1, [2])
    expect(useOperationStore().running).toBe('copy')
    await vi.advanceTimersByTimeAsync(500 + 4 * 100)
    expect(useOperationStore().busy).toBe(false)
    expect(copy.copying.value).toBe(true)
    await vi.advanceTimersByTimeAsync(3000)
    await done
  })

  it('a target screen that no read filled stops it with a message and nothing written', async () => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
    const { sock, copy } = ready()
    const done = copy.copyScreen(1, [8])
    await vi.advanceTimersByTimeAsync(4000)
    await done
    expect(sock.requests.filter((r) => r.cmd !== 'read')).toEqual([])
    expect(error).toHaveBeenCalledWith('Copy stopped: no settings read from Screen 4', 'operation', 6000)
  })
})
