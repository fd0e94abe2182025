import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { notify } from '@/composables/notify'
import { REMEMBERED_ADDRESSES, usePortStore, wsUrl } from '@/stores/port'
import { useWsStore } from '@/stores/ws'
import { searchAnswered } from '@/ws/eventChannel'
import { FakeWebSocket } from './support/fakeSocket'
import { resp } from './support/resp'

// A link's end asks whether Corvane still answers; here it always does.
vi.mock('@/api/system', () => ({ serverAnswers: vi.fn(() => Promise.resolve(true)) }))

describe('wsUrl', () => {
  it.each([
    { name: 'lan over http', loc: { protocol: 'http:', host: 'localhost:8080' }, mode: 'lan', url: 'ws://localhost:8080/lan' },
    { name: 'lan over https', loc: { protocol: 'https:', host: 'h' }, mode: 'lan', url: 'wss://h/lan' },
    { name: 'rs422', loc: { protocol: 'http:', host: 'h:1' }, mode: 'rs422', url: 'ws://h:1/rs422?name=COM3&baudRate=38400' },
    { name: 'unknown', loc: { protocol: 'http:', host: 'h' }, mode: 'usb', url: undefined },
  ])('$name', ({ loc, mode, url }) => {
    expect(wsUrl(loc, mode, 'COM3', 38400)).toBe(url)
  })

  it('encodes the port name as a query value', () => {
    expect(wsUrl({ protocol: 'http:', host: 'h' }, 'rs422', '/dev/tty USB0', 9600)).toBe(
      'ws://h/rs422?name=%2Fdev%2Ftty+USB0&baudRate=9600',
    )
  })
})

describe('search', () => {
  let sock: FakeWebSocket
  let port: ReturnType<typeof usePortStore>

  beforeEach(() => {
    vi.useFakeTimers()
    FakeWebSocket.reset()
    vi.stubGlobal('WebSocket', FakeWebSocket)
    setActivePinia(createPinia())
    port = usePortStore()
    useWsStore().connect('ws://h/lan')
    vi.advanceTimersByTime(800)
    sock = FakeWebSocket.last
    sock.serverOpen()
    vi.advanceTimersByTime(500)
  })

  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  it('on lan broadcasts one request and searches until the server ends the search', async () => {
    await port.search()
    expect(sock.requests).toEqual([{ cmd: 'search', deviceId: 255, screenId: 0 }])
    expect(port.searching).toBe(true)
    sock.reply(resp({ cmd: 'broadcast' }))
    expect(port.searching).toBe(false)
  })

  it('on lan ends the search after 5 s when the server never ends it', async () => {
    await port.search()
    await vi.advanceTimersByTimeAsync(4999)
    expect(port.searching).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(port.searching).toBe(false)
  })

  it('on lan a late end of an earlier search does not end a new one early', async () => {
    await port.search()
    await vi.advanceTimersByTimeAsync(4000)
    sock.reply(resp({ cmd: 'broadcast' }))
    await port.search()
    await vi.advanceTimersByTimeAsync(4000)
    expect(port.searching).toBe(true)
  })

  it('on rs422 sweeps the addresses 1 to 126, 50 ms apart, with its percentage', async () => {
    port.portMode = 'rs422'
    const done = port.search()
    expect(port.searching).toBe(true)
    expect(sock.requests).toHaveLength(1)
    expect(port.searchingPercent).toBe(0)
    await vi.advanceTimersByTimeAsync(50)
    expect(sock.requests).toHaveLength(2)
    expect(port.searchingPercent).toBe(1)
    await vi.advanceTimersByTimeAsync(50 * 124)
    expect(sock.requests).toHaveLength(126)
    expect(port.searchingPercent).toBe(100)
    expect(port.searching).toBe(true)
    await vi.advanceTimersByTimeAsync(50)
    await done
    expect(port.searching).toBe(false)
    expect(sock.requests.map((r) => r.deviceId)).toEqual(Array.from({ length: 126 }, (_, i) => i + 1))
    expect(sock.requests.every((r) => r.cmd === 'search' && r.screenId === 0 && !('ip' in r))).toBe(true)
  })

  it('stops the sweep when the connection goes', async () => {
    port.portMode = 'rs422'
    const done = port.search()
    await vi.advanceTimersByTimeAsync(100)
    sock.serverClose()
    await vi.advanceTimersByTimeAsync(100)
    await done
    expect(port.searching).toBe(false)
    expect(sock.requests).toHaveLength(3)
  })
})

describe('typed addresses found again', () => {
  let sock: FakeWebSocket
  let port: ReturnType<typeof usePortStore>

  /** A fresh page (fresh stores) on a LAN link, with whatever local storage holds. */
  function openLink() {
    FakeWebSocket.reset()
    setActivePinia(createPinia())
    port = usePortStore()
    useWsStore().connect('ws://h/lan')
    vi.advanceTimersByTime(800)
    sock = FakeWebSocket.last
    sock.serverOpen()
    vi.advanceTimersByTime(500)
  }

  beforeEach(() => {
    vi.useFakeTimers()
    vi.stubGlobal('WebSocket', FakeWebSocket)
    localStorage.clear()
    vi.spyOn(notify, 'info').mockImplementation(() => {})
    vi.spyOn(notify, 'warning').mockImplementation(() => {})
  })

  afterEach(() => {
    localStorage.clear()
    vi.useRealTimers()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  const search = (ip?: string) => ({ cmd: 'search', deviceId: 255, screenId: 0, ...(ip ? { ip } : {}) })

  it.each([
    { name: 'an address that answered', answers: ['10.0.0.5'], asked: ['10.0.0.5'] },
    { name: 'a subnet broadcast address answered by others', answers: ['10.0.0.7', '10.0.0.8'], asked: ['10.0.0.255'] },
    { name: 'an address that never answered', answers: [], asked: [] },
  ])('$name is asked again, quietly, by the search of the next link', async ({ answers, asked }) => {
    openLink()
    const typed = asked[0] ?? '10.0.0.9'
    port.searchAddress(typed)
    for (const id of answers) searchAnswered.emit(id)
    await vi.advanceTimersByTimeAsync(3000)

    openLink()
    vi.mocked(notify.info).mockClear()
    await port.search()
    expect(sock.requests).toEqual([search(), ...asked.map((ip) => search(ip))])
    expect(vi.mocked(notify.info)).not.toHaveBeenCalled()
  })

  it('keeps the newest addresses first, each once, at most the limit', async () => {
    openLink()
    for (let i = 1; i <= REMEMBERED_ADDRESSES + 2; i++) {
      port.searchAddress(`10.0.1.${i}`)
      searchAnswered.emit(`10.0.1.${i}`)
    }
    port.searchAddress('10.0.1.5')
    searchAnswered.emit('10.0.1.5')
    expect(port.addresses).toHaveLength(REMEMBERED_ADDRESSES)
    expect(port.addresses.slice(0, 3)).toEqual(['10.0.1.5', `10.0.1.${REMEMBERED_ADDRESSES + 2}`, `10.0.1.${REMEMBERED_ADDRESSES + 1}`])
    expect(port.addresses.filter((a) => a === '10.0.1.5')).toHaveLength(1)
  })

  it('an answer to a remembered address keeps the broadcast from saying nothing answered', async () => {
    localStorage.setItem('searchAddresses', JSON.stringify(['10.0.0.5']))
    openLink()
    await port.search()
    searchAnswered.emit('10.0.0.5')
    sock.reply(resp({ cmd: 'broadcast' }))
    expect(vi.mocked(notify.warning)).not.toHaveBeenCalled()
  })

  it('a broken stored list is forgotten', async () => {
    localStorage.setItem('searchAddresses', '{"a":1}')
    openLink()
    await port.search()
    expect(sock.requests).toEqual([search()])
  })
})
