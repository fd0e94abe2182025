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

/** The monitor answers each read of screens 1, 2 and 4 `delayMs` late with Brightness `brightness[screen]`. */
function monitorAnswers(sock: FakeWebSocket, delayMs: number, brightness: Record<number, number> = {}) {
  sock.answer = (r) =>
    r.cmd === 'read' && [1, 2, 4].includes(r.screenId as number)
      ? resp({ ...D, screenId: r.screenId as number, data: [brightness[r.screenId as number] ?? 0] })
      : undefined
  sock.answerDelayMs = delayMs
}

it.each([
  { name: 'answers at once', delayMs: 10 },
  { name: 'answers later than any fixed pause would wait', delayMs: 2500 },
])('copies screen 1 to all others from the answers to its own reads, progress kept 3 s: $name', async ({ delayMs }) => {
  const sock = connectFake()
  const data = useDataCacheStore()
  data.CurrentDevice = D
  for (const screenId of [1, 2, 4]) sock.reply(resp({ ...D, screenId, data: [screenId] }))
  data.CurrentScreenId = 2
  sock.sent = []
  monitorAnswers(sock, delayMs, { 1: 50, 2: 60, 4: 70 })

  const { copying, progress, copyScreen } = useScreenCopy(data, useWsStore().send)
  const done = copyScreen(1, [2, 4])
  expect(data.CurrentScreenId).toBe(1)
  expect(copying.value).toBe(true)
  expect(sock.requests).toEqual([{ cmd: 'read', deviceId: 3, ip: '10.0.0.3', screenId: 1 }])

  for (let t = 0; t < 20_000 && progress.value[4] !== 100; t += 10) await vi.advanceTimersByTimeAsync(10)
  expect(progress.value).toEqual({ 2: 100, 4: 100 })
  expect(sock.requests.map((r) => `${r.cmd}@${r.screenId}`)).toEqual([
    'read@1', 'read@2', 'picture@2', 'funcs@2', 'source@2', 'display@2',
    ...(delayMs > 2000 ? ['read@1'] : []),
    'read@4', 'picture@4', 'funcs@4', 'source@4', 'display@4',
  ])
  // Built from the answers: the source's 50 over each target's own value.
  expect(sock.requests.filter((r) => r.cmd === 'funcs').map((r) => r.data)).toEqual([[1, 50, 60], [1, 50, 70]])

  await vi.advanceTimersByTimeAsync(2900)
  expect(copying.value).toBe(true)
  await vi.advanceTimersByTimeAsync(200)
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
    monitorAnswers(sock, 10)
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
    // Two reads answered, then four writes 100 ms apart.
    await vi.advanceTimersByTimeAsync(1000)
    expect(useOperationStore().busy).toBe(false)
    expect(copy.copying.value).toBe(true)
    await vi.advanceTimersByTimeAsync(3000)
    await done
  })

  it('a target screen that does not answer its read stops it with a message and nothing written', async () => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
    const { sock, copy } = ready()
    const done = copy.copyScreen(1, [8])
    await vi.advanceTimersByTimeAsync(8000)
    await done
    expect(sock.requests.filter((r) => r.cmd !== 'read')).toEqual([])
    expect(error).toHaveBeenCalledWith('Copy stopped: no settings read from Screen 4', 'operation', 6000)
  })
})
