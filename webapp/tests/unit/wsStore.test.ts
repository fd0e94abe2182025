import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { notify } from '@/composables/notify'
import { useDataCacheStore } from '@/stores/dataCache'
import { useWsStore } from '@/stores/ws'
import { broadcastDone } from '@/ws/eventChannel'
import { FakeWebSocket } from './support/fakeSocket'
import { resp } from './support/resp'

// Whether Corvane answers at the page's address; each test says.
const server = vi.hoisted(() => ({ answers: true, asked: 0 }))
vi.mock('@/api/system', () => ({
  serverAnswers: async () => {
    server.asked++
    return server.answers
  },
}))

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))

let ws: ReturnType<typeof useWsStore>
let data: ReturnType<typeof useDataCacheStore>

beforeEach(() => {
  server.answers = true
  server.asked = 0
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  setActivePinia(createPinia())
  ws = useWsStore()
  data = useDataCacheStore()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** Connects and lets the socket settle; returns it. */
function connected(url = 'ws://host/lan'): FakeWebSocket {
  ws.connect(url)
  vi.advanceTimersByTime(800)
  const sock = FakeWebSocket.last
  sock.serverOpen()
  vi.advanceTimersByTime(500)
  return sock
}

describe('connecting', () => {
  it('waits 800 ms before opening and 500 ms after it before the socket is used', () => {
    ws.connect('ws://host/lan')
    expect(ws.connecting).toBe(true)
    vi.advanceTimersByTime(799)
    expect(FakeWebSocket.instances).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(FakeWebSocket.last.url).toBe('ws://host/lan')
    FakeWebSocket.last.serverOpen()
    vi.advanceTimersByTime(499)
    expect(ws.isConnect).toBe(false)
    expect(ws.send({ cmd: 'read' })).toBe(false)
    vi.advanceTimersByTime(1)
    expect(ws.isConnect).toBe(true)
    expect(ws.connecting).toBe(false)
  })

  it('ignores connect while connecting', () => {
    ws.connect('ws://host/lan')
    ws.connect('ws://host/other')
    vi.advanceTimersByTime(2000)
    expect(FakeWebSocket.instances.map((s) => s.url)).toEqual(['ws://host/lan'])
  })

  it('a close by the server while settling leaves it closed and forgets all devices', () => {
    data.update(resp({ cmd: 'search' }))
    ws.connect('ws://host/lan')
    vi.advanceTimersByTime(800)
    FakeWebSocket.last.serverOpen()
    vi.advanceTimersByTime(200)
    FakeWebSocket.last.serverClose()
    vi.advanceTimersByTime(1000)
    expect(ws.isConnect).toBe(false)
    expect(ws.connecting).toBe(false)
    expect(data.DeviceList).toEqual([])
  })

  it('disconnect while settling has no effect', () => {
    ws.connect('ws://host/lan')
    vi.advanceTimersByTime(800)
    FakeWebSocket.last.serverOpen()
    ws.disconnect()
    vi.advanceTimersByTime(500)
    expect(ws.isConnect).toBe(true)
  })

  it('an error while opening ends connecting', () => {
    ws.connect('ws://host/lan')
    vi.advanceTimersByTime(800)
    FakeWebSocket.last.serverError()
    expect(ws.connecting).toBe(false)
  })

  it('a close forgets all device state', () => {
    const sock = connected()
    data.update(resp({ cmd: 'search' }))
    data.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    sock.serverClose()
    expect(ws.isConnect).toBe(false)
    expect(data.DeviceList).toEqual([])
    expect(data.CurrentDevice).toEqual({})
  })

  it('connect while connected closes the old socket without disturbing the new one', () => {
    const first = connected()
    const second = connected('ws://host/rs422?name=COM3&baudRate=38400')
    expect(first.readyState).toBe(FakeWebSocket.CLOSED)
    expect(ws.isConnect).toBe(true)
    expect(ws.send({ cmd: 'read' })).toBe(true)
    expect(second.requests).toEqual([{ cmd: 'read' }])
  })
})

describe('the end of a connection', () => {
  it.each([
    { name: 'an error while opening', end: () => { ws.connect('ws://host/lan'); vi.advanceTimersByTime(800); FakeWebSocket.last.serverError(); FakeWebSocket.last.serverClose() }, says: 'Connection failed' },
    { name: 'a close while settling', end: () => { ws.connect('ws://host/lan'); vi.advanceTimersByTime(800); FakeWebSocket.last.serverOpen(); FakeWebSocket.last.serverClose() }, says: 'Connection failed' },
    { name: 'a close by the server once connected', end: () => connected().serverClose(), says: 'Connection lost' },
    { name: 'the operator closing it', end: () => { connected(); ws.disconnect() }, says: undefined },
    { name: 'a new connection replacing it', end: () => { connected(); connected() }, says: undefined },
  ])('$name says $says', ({ end, says }) => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
    end()
    expect(error.mock.calls.map((c) => c[0])).toEqual(says ? [says] : [])
  })
})

describe('the end of a connection when Corvane itself is gone', () => {
  const ends = {
    'an error while opening': () => { ws.connect('ws://host/lan'); vi.advanceTimersByTime(800); FakeWebSocket.last.serverError(); FakeWebSocket.last.serverClose() },
    'a close by the server once connected': () => connected().serverClose(),
    'the operator closing it': () => { connected(); ws.disconnect() },
  }
  it.each([
    { name: 'an error while opening', answers: false, says: ['Connection failed', 'Corvane is not running at this address'] },
    { name: 'a close by the server once connected', answers: false, says: ['Connection lost', 'Corvane is not running at this address'] },
    { name: 'a close by the server once connected', answers: true, says: ['Connection lost'] },
    { name: 'the operator closing it', answers: false, says: [] },
  ] as const)('$name, Corvane answering: $answers, says $says', async ({ name, answers, says }) => {
    server.answers = answers
    const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
    ends[name]()
    await vi.waitFor(() => expect(error.mock.calls.map((c) => c[0])).toEqual(says))
    // The second message replaces the first in its line.
    expect(new Set(error.mock.calls.map((c) => c[1]))).toEqual(new Set(says.length ? ['connection'] : []))
    expect(server.asked).toBe(says.length ? 1 : 0)
  })
})

describe('sending', () => {
  it('sends UTF-8 JSON in one binary message', () => {
    const sock = connected()
    expect(ws.send({ cmd: 'search', deviceId: 255, screenId: 0, ip: 'é' })).toBe(true)
    expect(sock.sent[0]).toBeInstanceOf(Uint8Array)
    expect(Array.from(sock.sent[0] as Uint8Array).slice(-5)).toEqual([0x22, 0xc3, 0xa9, 0x22, 0x7d])
    expect(sock.requests[0]).toEqual({ cmd: 'search', deviceId: 255, screenId: 0, ip: 'é' })
  })
})

describe('receiving', () => {
  it('shows the message of a failed reply and changes nothing', () => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
    const sock = connected()
    sock.reply(resp({ code: 500, message: 'port busy', cmd: 'search' }))
    expect(error).toHaveBeenCalledWith('port busy')
    expect(data.DeviceList).toEqual([])
  })

  it('raises broadcastDone for the end of a LAN search', () => {
    const done = vi.fn()
    const off = broadcastDone.on(done)
    connected().reply(resp({ cmd: 'broadcast' }))
    off()
    expect(done).toHaveBeenCalledTimes(1)
  })

  it('merges other replies, text messages too, and drops what does not parse', () => {
    const sock = connected()
    sock.reply(resp({ cmd: 'search', ip: '10.0.0.1' }))
    sock.replyRaw(JSON.stringify(resp({ cmd: 'search', ip: '10.0.0.2' })))
    sock.replyRaw(new TextEncoder().encode('{not json').buffer)
    expect(data.DeviceList.map((d) => d.ip)).toEqual(['10.0.0.1', '10.0.0.2'])
  })
})
