// What a first-time user meets: searches that find nothing say so and what to
// try, the serial port field takes a typed name and remembers it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import DeviceList from '@/views/main/DeviceList.vue'
import PortView from '@/views/main/PortView.vue'
import { NotAnAddress } from '@/components/ipv4'
import { notify } from '@/composables/notify'
import { comSuggestions, useComNames, REMEMBERED_COM_NAMES } from '@/composables/useComNames'
import { t } from '@/i18n'
import { useDataCacheStore } from '@/stores/dataCache'
import { useLangStore } from '@/stores/lang'
import { ADDRESS_ANSWER_MS, LAN_SEARCH_MS, NOTHING_FOUND_MS, NothingFound, usePortStore } from '@/stores/port'
import { useWsStore } from '@/stores/ws'
import { getComList } from '@/api/serial'
import { FakeWebSocket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { mountWithStores } from './support/mountWithStores'
import { resp } from './support/resp'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))
vi.mock('@/api/system', () => ({
  getLabels: vi.fn(() => Promise.resolve({ data: {}, message: 'OK' })),
  setLabel: vi.fn(() => Promise.resolve({ message: 'OK' })),
  getVersion: vi.fn(() => Promise.resolve({ data: '1.0.15', message: 'OK' })),
  serverAnswers: vi.fn(() => Promise.resolve(true)),
}))
vi.mock('@/api/serial', () => ({ getComList: vi.fn(() => Promise.resolve({ data: ['/dev/ttyS0'], message: 'OK' })) }))

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  document.body.innerHTML = ''
  localStorage.clear()
  setActivePinia(createPinia())
  useLangStore().setLang('enUS')
})

afterEach(() => {
  // Every message line closes: the next test starts with none on screen.
  vi.advanceTimersByTime(NOTHING_FOUND_MS)
  vi.restoreAllMocks()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

const LAN_ANSWER = resp({ cmd: 'search', deviceId: 1, deviceCode: 2, ip: '10.0.0.5', screenId: 0 })
const BUS_ANSWER = resp({ cmd: 'search', deviceId: 3, deviceCode: 2, ip: '', screenId: 0 })

describe('a search that finds nothing says so', () => {
  // Each case plays one search; `reply` is what the server and devices send
  // while it runs, `says` the warning expected at its end (none when null).
  type Sock = ReturnType<typeof connectFake>
  const cases: {
    name: string
    mode: 'lan' | 'rs422'
    run: (port: ReturnType<typeof usePortStore>, sock: Sock) => Promise<void>
    says: string | null
  }[] = [
    {
      name: 'a broadcast that the server ends without answers',
      mode: 'lan',
      run: async (port, sock) => {
        await port.search()
        sock.reply(resp({ cmd: 'broadcast' }))
      },
      says: NothingFound.broadcast,
    },
    {
      name: 'a broadcast whose end never comes',
      mode: 'lan',
      run: async (port) => {
        await port.search()
        await vi.advanceTimersByTimeAsync(LAN_SEARCH_MS)
      },
      says: NothingFound.broadcast,
    },
    {
      name: 'a broadcast that a device answered',
      mode: 'lan',
      run: async (port, sock) => {
        await port.search()
        sock.reply(LAN_ANSWER)
        sock.reply(resp({ cmd: 'broadcast' }))
      },
      says: null,
    },
    {
      name: 'a typed address that does not answer',
      mode: 'lan',
      run: async (port) => {
        port.searchAddress('10.0.0.9')
        await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
      },
      says: 'No answer from 10.0.0.9. Check that the monitor is on and that the address is right, then search again.',
    },
    {
      name: 'a typed address that answers',
      mode: 'lan',
      run: async (port, sock) => {
        port.searchAddress('10.0.0.5')
        sock.reply(LAN_ANSWER)
        await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
      },
      says: null,
    },
    {
      name: 'a typed subnet broadcast address, answered from a device address',
      mode: 'lan',
      run: async (port, sock) => {
        port.searchAddress('10.0.0.255')
        sock.reply(LAN_ANSWER)
        await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
      },
      says: null,
    },
    {
      name: 'a typed address whose connection ends while waiting',
      mode: 'lan',
      run: async (port, sock) => {
        port.searchAddress('10.0.0.9')
        sock.serverClose()
        await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
      },
      says: null,
    },
    {
      name: 'a serial sweep without answers',
      mode: 'rs422',
      run: async (port) => {
        port.comName = '/dev/pts/4'
        const sweep = port.search()
        await vi.advanceTimersByTimeAsync(126 * 50)
        await sweep
      },
      says: 'No device answered on /dev/pts/4. Check the cable, the port name and the baud rate, then search again.',
    },
    {
      name: 'a serial sweep that a device answered',
      mode: 'rs422',
      run: async (port, sock) => {
        const sweep = port.search()
        await vi.advanceTimersByTimeAsync(100)
        sock.reply(BUS_ANSWER)
        await vi.advanceTimersByTimeAsync(126 * 50)
        await sweep
      },
      says: null,
    },
  ]

  it.each(cases)('$name', async ({ mode, run, says }) => {
    useDataCacheStore() // lists the answers, as the page does
    const port = usePortStore()
    port.portMode = mode
    const sock = connectFake(mode === 'lan' ? 'ws://h/lan' : 'ws://h/rs422?name=x&baudRate=9600')
    const warning = vi.spyOn(notify, 'warning')
    await run(port, sock)
    await flushPromises()
    const warnings = warning.mock.calls.map((c) => c[0])
    expect(warnings).toEqual(says === null ? [] : [says])
  })
})

it('a broadcast and then a typed address that find nothing show two lines, not one with a count', async () => {
  useDataCacheStore()
  const port = usePortStore()
  const sock = connectFake()
  const warning = vi.spyOn(notify, 'warning')
  await port.search()
  sock.reply(resp({ cmd: 'broadcast' }))
  port.searchAddress('10.0.0.9')
  await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
  const keys = warning.mock.calls.map((c) => c[1])
  expect(keys).toHaveLength(2)
  expect(keys[0]).not.toBe(keys[1])
})

describe('a message of a search that found nothing goes once it no longer holds', () => {
  // Each case: a broadcast that found nothing (its line shows), then `then`;
  // `shown` are the lines of searches that found nothing left on screen.
  const OTHER_ANSWER = resp({ cmd: 'search', deviceId: 1, deviceCode: 2, ip: '10.0.0.6', screenId: 0 })
  const cases: {
    name: string
    then: (port: ReturnType<typeof usePortStore>, sock: ReturnType<typeof connectFake>) => Promise<void>
    shown: string[]
  }[] = [
    {
      name: 'the typed address answers: no device answered no longer holds',
      then: async (port, sock) => {
        port.searchAddress('10.0.0.5')
        sock.reply(LAN_ANSWER)
      },
      shown: [],
    },
    {
      name: 'a typed subnet broadcast address is answered by a device',
      then: async (port, sock) => {
        port.searchAddress('10.0.0.255')
        sock.reply(OTHER_ANSWER)
      },
      shown: [],
    },
    {
      name: 'the typed address does not answer either: both lines stay',
      then: async (port) => {
        port.searchAddress('10.0.0.9')
        await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
      },
      shown: ['address', 'broadcast'],
    },
    {
      name: 'another device answers after a typed address did not: that address still did not',
      then: async (port, sock) => {
        port.searchAddress('10.0.0.9')
        await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
        sock.reply(OTHER_ANSWER)
      },
      shown: ['address'],
    },
    {
      name: 'nothing more happens: the line stays',
      then: async () => {},
      shown: ['broadcast'],
    },
  ]

  it.each(cases)('$name', async ({ then, shown }) => {
    useDataCacheStore()
    const port = usePortStore()
    const sock = connectFake()
    await port.search()
    sock.reply(resp({ cmd: 'broadcast' }))
    expect(notify.count('warning', 'nothing-found-broadcast')).toBe(1)
    expect(notify.count('warning', 'nothing-found-address')).toBe(0)
    await then(port, sock)
    await flushPromises()
    const showing = (['address', 'broadcast'] as const).filter((kind) => notify.count('warning', `nothing-found-${kind}`) > 0)
    expect(showing).toEqual(shown)
  })
})

describe('the messages of a search that finds nothing, in every language', () => {
  const texts = [
    { key: NothingFound.address, params: { ip: '10.0.0.9' }, shows: '10.0.0.9' },
    { key: NothingFound.broadcast, params: undefined, shows: 'IP' },
    { key: NothingFound.serial, params: { port: '/dev/pts/4' }, shows: '/dev/pts/4' },
    { key: NotAnAddress, params: { text: '10.0.0' }, shows: '10.0.0' },
  ]
  it.each(texts)('$key', ({ key, params, shows }) => {
    const lang = useLangStore()
    const seen = new Set<string>()
    for (const code of ['enUS', 'zhCN', 'esES'] as const) {
      lang.setLang(code)
      const text = t(key, params)
      expect(text, code).toContain(shows)
      expect(text, code).not.toMatch(/\{\w+\}/)
      seen.add(text)
    }
    expect(seen.size, 'each language its own text').toBe(3)
  })
})

/** An element that shows once its component has loaded (the page loads it after the first screen). */
async function loaded(w: ReturnType<typeof mountWithStores>, selector: string) {
  await vi.waitFor(() => expect(w.find(selector).exists()).toBe(true), { timeout: 15_000 })
  return w.find(selector)
}

describe('the device list search field', () => {
  async function connectedList() {
    const w = mountWithStores(DeviceList)
    const sock = connectFake()
    await vi.advanceTimersByTimeAsync(400)
    await flushPromises()
    await loaded(w, '.device-list__search input')
    sock.sent = []
    return { w, sock }
  }

  let warning: ReturnType<typeof vi.spyOn>
  beforeEach(() => {
    warning = vi.spyOn(notify, 'warning')
  })
  const messages = () => warning.mock.calls.map((c: unknown[]) => String(c[0]))

  it('says why an address is not valid, and sends nothing', async () => {
    const { w, sock } = await connectedList()
    const input = w.find('.device-list__search input')
    await input.setValue('192.168.1')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(sock.sent).toEqual([])
    expect(messages()).toContainEqual(expect.stringContaining('"192.168.1" is not an IP address.'))
    w.unmount()
  })

  it('searches a typed address and says when it does not answer', async () => {
    const { w, sock } = await connectedList()
    const input = w.find('.device-list__search input')
    await input.setValue(' 10.0.0.9 ')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(sock.requests).toEqual([{ cmd: 'search', deviceId: 255, screenId: 0, ip: '10.0.0.9' }])
    await vi.advanceTimersByTimeAsync(ADDRESS_ANSWER_MS)
    await flushPromises()
    expect(messages()).toContainEqual(expect.stringContaining('No answer from 10.0.0.9.'))
    w.unmount()
  })

  it('says nothing for an empty field', async () => {
    const { w, sock } = await connectedList()
    await w.find('.device-list__search input').trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(sock.sent).toEqual([])
    expect(messages().filter((m: string) => m.includes('IP address'))).toEqual([])
    w.unmount()
  })
})

describe('the serial port field', () => {
  it.each([
    { name: 'offers listed ports, then remembered ones', listed: ['COM1', 'COM3'], remembered: ['COM7', 'COM3'], typed: '', out: ['COM1', 'COM3', 'COM7'] },
    { name: 'offers all while holding one of them', listed: ['/dev/ttyS0'], remembered: ['/dev/pts/3'], typed: '/dev/ttyS0', out: ['/dev/ttyS0', '/dev/pts/3'] },
    { name: 'narrows to what the typed text is part of', listed: ['/dev/ttyS0', '/dev/ttyUSB0'], remembered: [], typed: 'usb', out: ['/dev/ttyUSB0'] },
    { name: 'offers nothing for a new name', listed: ['/dev/ttyS0'], remembered: [], typed: '/dev/pts/9', out: [] },
  ])('$name', ({ listed, remembered, typed, out }) => {
    expect(comSuggestions(listed, remembered, typed)).toEqual(out)
  })

  it('remembers names newest first, each once, up to the limit', () => {
    const { remembered, remember } = useComNames()
    for (let i = 0; i < REMEMBERED_COM_NAMES + 2; i++) remember(`/dev/pts/${i}`)
    remember('/dev/pts/5')
    remember('  ')
    expect(remembered.value[0]).toBe('/dev/pts/5')
    expect(remembered.value).toHaveLength(REMEMBERED_COM_NAMES)
    expect(new Set(remembered.value).size).toBe(REMEMBERED_COM_NAMES)
    expect(remembered.value).not.toContain('/dev/pts/0')
  })

  async function mountPort() {
    const w = mountWithStores(PortView)
    await flushPromises()
    await w.find('[role="tab"]:not([aria-selected="true"])').trigger('click')
    await flushPromises()
    usePortStore().portMode = 'rs422'
    await flushPromises()
    await loaded(w, '.port-view__com-name input')
    return w
  }

  it('opens a typed name the port list does not show, and offers it on the next load', async () => {
    const w = await mountPort()
    expect(usePortStore().comName).toBe('/dev/ttyS0')
    const input = w.find('.port-view__com-name input')
    await input.setValue('/dev/pts/7')
    await flushPromises()
    await w.find('.ant-btn-block').trigger('click')
    await vi.advanceTimersByTimeAsync(800)
    const sock = FakeWebSocket.last
    expect(new URL(sock.url).searchParams.get('name')).toBe('/dev/pts/7')
    sock.serverOpen()
    await vi.advanceTimersByTimeAsync(500)
    await flushPromises()
    expect(useWsStore().isConnect).toBe(true)
    expect(JSON.parse(localStorage.getItem('comNames') ?? '[]')).toEqual(['/dev/pts/7'])
    w.unmount()

    // A new page: the list still offers only the UART, the remembered name comes after it.
    setActivePinia(createPinia())
    const again = await mountPort()
    await again.find('.port-view__com-name input').trigger('focus')
    await flushPromises()
    expect(getComList).toHaveBeenCalled()
    await again.find('.port-view__com-name .ant-select-selector').trigger('mousedown')
    await flushPromises()
    const offered = [...document.body.querySelectorAll('.ant-select-item-option')].map((o) => o.textContent)
    expect(offered).toEqual(['/dev/ttyS0', '/dev/pts/7'])
    again.unmount()
  })
})
