import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { message } from 'ant-design-vue'
import { useDataCacheStore } from '@/stores/dataCache'
import { usePortStore } from '@/stores/port'
import { Aborted } from '@/stores/operation'
import { useWsStore } from '@/stores/ws'
import { resp } from './support/resp'
import { notify } from '@/composables/notify'
import type { Req } from '@/ws/cmd'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))

let store: ReturnType<typeof useDataCacheStore>

beforeEach(() => {
  setActivePinia(createPinia())
  store = useDataCacheStore()
})

function onTransport(mode: 'lan' | 'rs422') {
  usePortStore().portMode = mode
}

describe('search answers', () => {
  it.each([
    { name: 'same IP on lan', mode: 'lan' as const, second: { deviceId: 9, ip: '10.0.0.1' }, count: 1 },
    { name: 'other IP on lan', mode: 'lan' as const, second: { deviceId: 1, ip: '10.0.0.2' }, count: 2 },
    { name: 'same id, other IP on rs422', mode: 'rs422' as const, second: { deviceId: 1, ip: '10.0.0.2' }, count: 1 },
    { name: 'other id on rs422', mode: 'rs422' as const, second: { deviceId: 2, ip: '10.0.0.1' }, count: 2 },
  ])('$name gives $count entries', ({ mode, second, count }) => {
    onTransport(mode)
    store.update(resp({ cmd: 'search', deviceId: 1, ip: '10.0.0.1', screenId: 0 }))
    store.update(resp({ cmd: 'search', screenId: 0, ...second }))
    expect(store.DeviceList).toHaveLength(count)
    expect(store.DeviceList[0]).toEqual({ deviceId: 1, deviceCode: 2, ip: '10.0.0.1' })
  })
})

describe('read replies', () => {
  it('fill the state of a device that is not current without choosing a screen', () => {
    store.update(resp({ cmd: 'read', ip: '10.0.0.7', screenId: 4, data: [42] }))
    expect(store.CurrentScreenId).toBeNull()
    expect(store.stateOf(2, '10.0.0.7', 4)).toMatchObject({ initial: true, Brightness: 42, deviceName: 'Monitor A' })
    store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.7' }
    expect(store.CurrentScreenList).toEqual([4])
    store.CurrentScreenId = 4
    expect(store.Sett.Brightness).toBe(42)
  })

  it.each([
    { name: 'the device being opened chooses its first screen', current: '10.0.0.1', from: '10.0.0.1', chosen: 2 },
    { name: 'another device chooses nothing', current: '10.0.0.1', from: '10.0.0.2', chosen: null },
    { name: 'with no device open nothing is chosen', current: undefined, from: '10.0.0.1', chosen: null },
  ])('$name', ({ current, from, chosen }) => {
    if (current) store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: current }
    store.update(resp({ ip: from, screenId: 2 }))
    expect(store.CurrentScreenId).toBe(chosen)
  })

  it('keep the selected screen and list screens ascending without repeats', () => {
    store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    for (const screenId of [8, 1, 8, 2]) store.update(resp({ screenId }))
    expect(store.CurrentScreenId).toBe(8)
    expect(store.CurrentScreenList).toEqual([1, 2, 8])
  })

  it('of a device code without codec change nothing and warn', () => {
    const warn = vi.spyOn(message, 'warning').mockImplementation(() => (() => {}) as never)
    store.update(resp({ deviceCode: 77, screenId: 2 }))
    store.update(resp({ cmd: 'read_mac', deviceCode: 77, screenId: 2, data: [1, 2, 3, 4, 5, 6] }))
    expect(store.CurrentScreenId).toBeNull()
    expect(warn).toHaveBeenCalledTimes(2)
    expect(warn).toHaveBeenCalledWith(expect.objectContaining({ content: 'Not yet adapted', key: 'adapted', duration: 4 }))
  })

  it('file MAC replies under device and screen', () => {
    store.update(resp({ cmd: 'write_mac', screenId: 1, data: [10, 27, 44, 61, 78, 95] }))
    expect(store.stateOf(2, '10.0.0.1', 1).MAC).toEqual([10, 27, 44, 61, 78, 95])
  })

  it('leave the state alone for acknowledgements', () => {
    store.update(resp({ cmd: 'picture', screenId: 1 }))
    expect(store.CurrentScreenId).toBeNull()
  })
})

describe('Sett', () => {
  it('is a throw-away empty object while no screen is selected', () => {
    store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    expect(store.Sett).toEqual({})
    store.Sett.Brightness = 3
    store.CurrentScreenId = 1
    expect(store.Sett).toEqual({ initial: true })
    store.CurrentScreenId = null
    expect(store.Sett).toEqual({})
  })

  it('is keyed by identity, device code and screen', () => {
    expect(store.stateOf(2, 'a', 1)).toBe(store.stateOf(2, 'a', 1))
    expect(store.stateOf(2, 'a', 1)).not.toBe(store.stateOf(138, 'a', 1))
    expect(store.stateOf(2, 'a', 1)).not.toBe(store.stateOf(2, 'a', 2))
    expect(store.stateOf(99, 'b', 1)).toEqual({})
  })
})

describe('request builders', () => {
  it.each([
    { name: 'device entry alone', x: { deviceId: 3, ip: '1.2.3.4' }, json: '{"cmd":"read","deviceId":3,"ip":"1.2.3.4"}' },
    { name: 'search broadcast', x: { deviceId: 255, screenId: 0 }, json: '{"cmd":"read","deviceId":255,"screenId":0}' },
    { name: 'with screen', x: { deviceId: 3, ip: '1.2.3.4', screenId: 8 }, json: '{"cmd":"read","deviceId":3,"ip":"1.2.3.4","screenId":8}' },
  ])('leave out absent members: $name', ({ x, json }) => {
    expect(JSON.stringify(store.readPack(x))).toBe(json)
  })

  it.each([
    ['searchPack', 'search'],
    ['readMacPack', 'read_mac'],
    ['readFPGAIdPack', 'fpga_id'],
  ] as const)('%s names its command', (builder, cmd) => {
    expect(store[builder]({ deviceId: 1 })).toEqual({ cmd, deviceId: 1 })
  })

  it('writeMacPack carries the six bytes', () => {
    expect(store.writeMacPack({ deviceId: 1, ip: 'x' }, [1, 2, 3, 4, 5, 6])).toEqual({
      cmd: 'write_mac',
      deviceId: 1,
      ip: 'x',
      data: [1, 2, 3, 4, 5, 6],
    })
  })

  it('writePack rebuilds the whole command from Sett and sends missing elements as 0', () => {
    store.CurrentDevice = { deviceId: 5, deviceCode: 2, ip: '10.0.0.5' }
    store.update(resp({ deviceId: 5, ip: '10.0.0.5', screenId: 2, data: [0] }))
    expect(store.CurrentScreenId).toBe(2)
    expect(store.writePack('marker')).toEqual({
      cmd: 'marker',
      deviceId: 5,
      deviceCode: 2,
      ip: '10.0.0.5',
      screenId: 2,
      data: [0, 0, 2],
    })
    store.Sett.Brightness = 70
    expect(store.writePack('marker')!.data).toEqual([70, 0, 2])
  })

  it('writePack builds nothing for a screen that no read reply filled', () => {
    store.CurrentDevice = { deviceId: 5, deviceCode: 2, ip: '10.0.0.5' }
    store.CurrentScreenId = 2
    store.Sett.Brightness = 70
    expect(store.writePack('picture')).toBeUndefined()
  })

  it.each([
    { name: 'neither filled', filled: [] as string[] },
    { name: 'only the source filled', filled: ['src'] },
    { name: 'only the target filled', filled: ['dst'] },
  ])('copyPack builds nothing with $name', ({ filled }) => {
    for (const ip of filled) store.update(resp({ ip, screenId: 1, data: [9] }))
    const packs = store.copyPack(
      { deviceId: 1, deviceCode: 2, ip: 'src', screenId: 1 },
      { deviceId: 4, deviceCode: 2, ip: 'dst', screenId: 1 },
    )
    expect(packs).toBeUndefined()
  })

  it('writePack builds nothing for a device without codec', () => {
    store.CurrentDevice = { deviceId: 5, deviceCode: 99, ip: 'x' }
    store.CurrentScreenId = 1
    expect(store.writePack('picture')).toBeUndefined()
  })

  it('copyPack addresses the target with every command of the source codec in order', () => {
    store.update(resp({ ip: 'src', screenId: 1, data: [11] }))
    store.update(resp({ ip: 'dst', screenId: 1, data: [22], deviceId: 4 }))
    const packs = store.copyPack(
      { deviceId: 1, deviceCode: 2, ip: 'src', screenId: 1 },
      { deviceId: 4, deviceCode: 2, ip: 'dst', screenId: 1 },
    )!
    expect(packs.map((p) => p.cmd)).toEqual(['picture', 'marker', 'funcs', 'source', 'audio', 'umd'])
    expect(packs[1]).toEqual({ cmd: 'marker', deviceId: 4, deviceCode: 2, ip: 'dst', screenId: 1, data: [1, 11, 22] })
  })
})

describe('heartbeat', () => {
  it('raises offline at the fifth unanswered read and a read reply clears it', () => {
    store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    for (let i = 1; i <= 4; i++) expect(store.CountHeartBeat('10.0.0.1')).toBe(i)
    expect(store.offline).toBe(false)
    store.CountHeartBeat('10.0.0.1')
    expect(store.offline).toBe(true)
    store.update(resp({ screenId: 1 }))
    expect(store.offline).toBe(false)
  })

  it('counts per identity', () => {
    for (let i = 0; i < 5; i++) store.CountHeartBeat('10.0.0.9')
    store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
    expect(store.offline).toBe(false)
    store.CurrentDevice = { deviceId: 9, deviceCode: 2, ip: '10.0.0.9' }
    expect(store.offline).toBe(true)
  })
})

describe('late read replies', () => {
  // The current device is 10.0.0.1 on screen 1, read once (Brightness 10).
  // Steps: a read or a write sent for a screen, a read reply with a
  // Brightness, the operator setting a value, holding or letting go of a
  // control, time passing.
  type Step =
    | ['read' | 'write', number]
    | ['reply', number, number]
    | ['set', number]
    | ['hold' | 'release']
    | ['wait', number]
  const A = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }

  function play(steps: Step[]) {
    store.CurrentDevice = A
    store.noteSent({ cmd: 'read', ...A, screenId: 1 })
    store.update(resp({ ...A, screenId: 1, data: [10] }))
    for (const step of steps) {
      switch (step[0]) {
        case 'read':
          store.noteSent({ cmd: 'read', deviceId: 1, ip: A.ip, screenId: step[1] })
          break
        case 'write':
          store.noteSent({ cmd: 'picture', ...A, screenId: step[1], data: [0] })
          break
        case 'reply':
          store.update(resp({ ...A, screenId: step[1], data: [step[2]] }))
          break
        case 'set':
          store.Sett.Brightness = step[1]
          break
        case 'hold':
          store.setHolding(true)
          break
        case 'release':
          store.setHolding(false)
          break
        case 'wait':
          vi.advanceTimersByTime(step[1])
          break
      }
    }
    return store.stateOf(2, A.ip, 1).Brightness
  }

  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    { name: 'a reply to a read sent after the change is taken', steps: [['set', 50], ['write', 1], ['read', 1], ['reply', 1, 60]], shows: 60 },
    { name: 'a reply to a read sent before the change is dropped', steps: [['read', 1], ['set', 50], ['write', 1], ['reply', 1, 10]], shows: 50 },
    {
      name: 'of two reads around a change only the later reply is taken',
      steps: [['read', 1], ['set', 50], ['write', 1], ['read', 1], ['reply', 1, 10], ['reply', 1, 55]],
      shows: 55,
    },
    { name: 'a reply that answers no read after a change is dropped', steps: [['set', 50], ['write', 1], ['reply', 1, 10]], shows: 50 },
    { name: 'a change to another screen leaves this one alone', steps: [['read', 1], ['write', 2], ['reply', 1, 80]], shows: 80 },
    { name: 'a reply while a control is held does not move it', steps: [['hold'], ['set', 50], ['read', 1], ['reply', 1, 10]], shows: 50 },
    {
      name: 'letting go counts as a change for the reads sent before',
      steps: [['read', 1], ['hold'], ['set', 50], ['release'], ['reply', 1, 10]],
      shows: 50,
    },
    { name: 'a read after letting go is taken', steps: [['hold'], ['set', 50], ['release'], ['read', 1], ['reply', 1, 65]], shows: 65 },
    {
      name: 'a read never answered expires and does not hold back later replies',
      steps: [['read', 1], ['wait', 11_000], ['set', 50], ['write', 1], ['read', 1], ['reply', 1, 70]],
      shows: 70,
    },
  ] as Array<{ name: string; steps: Step[]; shows: number }>)('$name', ({ steps, shows }) => {
    expect(play(steps)).toBe(shows)
  })

  it('a dropped reply still answers the heartbeat', () => {
    store.CurrentDevice = A
    for (let i = 0; i < 5; i++) store.CountHeartBeat(A.ip)
    expect(play([['read', 1], ['set', 50], ['write', 1], ['reply', 1, 10]])).toBe(50)
    expect(store.offline).toBe(false)
  })
})

it('$reset forgets devices, screens, states and counts', () => {
  store.update(resp({ cmd: 'search' }))
  store.update(resp({ screenId: 1, data: [5] }))
  store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
  store.CountHeartBeat('10.0.0.1')
  store.$reset()
  expect(store.DeviceList).toEqual([])
  expect(store.CurrentDevice).toEqual({})
  expect(store.CurrentScreenId).toBeNull()
  expect(store.CurrentUUID).toBeUndefined()
  expect(store.stateOf(2, '10.0.0.1', 1)).toEqual({ initial: true })
  store.CurrentDevice = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
  expect(store.CurrentScreenList).toEqual([])
})

describe('the settings record', () => {
  // Device A (code 2) is listed and open on screen 1, read once: Brightness
  // 10, Contrast 1. Steps: the page reads the screen, the monitor answers
  // (`[Brightness, Contrast]`, or another code), the operator sets Brightness
  // or holds a control, the panel asks for a write of "picture", the device
  // is opened again or the screen picked again, time passes.
  type Step =
    | ['read']
    | ['reply', number[], number?]
    | ['set', number]
    | ['hold' | 'release' | 'write' | 'reopen' | 'pick']
    | ['wait', number]
  const A = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }

  function play(steps: Step[]) {
    const sent: string[] = []
    const send = (req: Req) => {
      store.noteSent(req)
      sent.push(req.cmd === 'read' ? 'read' : `${req.cmd} ${JSON.stringify(req.data)}`)
      return true
    }
    store.update(resp({ cmd: 'search', ...A, screenId: 0 }))
    store.CurrentDevice = A
    store.markDevice(A.ip)
    send({ cmd: 'read', ...A, screenId: 1 })
    store.update(resp({ ...A, screenId: 1, data: [10, 1] }))
    sent.length = 0
    for (const step of steps) {
      switch (step[0]) {
        case 'read':
          send({ cmd: 'read', ...A, screenId: 1 })
          break
        case 'reply':
          store.update(resp({ ...A, deviceCode: step[2] ?? 2, screenId: 1, data: step[1] }))
          break
        case 'set':
          store.Sett.Brightness = step[1]
          break
        case 'hold':
          store.setHolding(true)
          break
        case 'release':
          store.setHolding(false)
          break
        case 'write':
          store.requestWrite('picture', undefined, send)
          break
        case 'reopen':
          store.markDevice(A.ip)
          break
        case 'pick':
          store.CurrentScreenId = 2
          store.CurrentScreenId = 1
          break
        case 'wait':
          vi.advanceTimersByTime(step[1])
          break
      }
    }
    const s = store.stateOf(2, A.ip, 1)
    return { sent, shows: [s.Brightness, s.Contrast], ready: store.CurrentReady, listed: store.DeviceList[0].deviceCode }
  }

  beforeEach(() => {
    vi.useFakeTimers()
    vi.spyOn(notify, 'warning').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
  })

  it.each([
    { name: 'fresh: the change goes at once over the monitor values', steps: [['set', 50], ['write']], sent: ['picture [50,0,1,1]'], shows: [50, 1] },
    {
      name: 'stale: read first, then write the change over the values just read',
      steps: [['wait', 2500], ['set', 50], ['write'], ['reply', [10, 0]]],
      sent: ['read', 'picture [50,0,1,0]'],
      shows: [50, 0],
    },
    {
      name: 'stale, set back to the value read before a write: the operator\'s value goes, not the monitor\'s',
      steps: [['set', 50], ['write'], ['wait', 2500], ['set', 10], ['write'], ['reply', [50, 1]]],
      sent: ['picture [50,0,1,1]', 'read', 'picture [10,0,1,1]'],
      shows: [10, 1],
    },
    { name: 'stale and unanswered: nothing is written', steps: [['wait', 2500], ['set', 50], ['write'], ['wait', 5000]], sent: ['read'], shows: [50, 1] },
    {
      name: 'kept fresh: a reply while the operator works moves what the operator did not change',
      steps: [['set', 50], ['read'], ['reply', [10, 0]], ['wait', 1500], ['write']],
      sent: ['read', 'picture [50,0,1,0]'],
      shows: [50, 0],
    },
    {
      name: 'held edit: a reply moves nothing while held, the other fields follow on release',
      steps: [['hold'], ['set', 50], ['read'], ['reply', [20, 0]], ['release'], ['write']],
      sent: ['read', 'picture [50,0,1,0]'],
      shows: [50, 0],
    },
    {
      name: 'other code at the identity: the record stays, the list entry follows',
      steps: [['read'], ['reply', [99, 99], 138]],
      sent: ['read'],
      shows: [10, 1],
      // The open device is now of code 138 and waits for its reads.
      ready: false,
      listed: 138,
    },
    { name: 'short reply: refused', steps: [['read'], ['reply', []], ['write']], sent: ['read', 'picture [10,0,1,1]'], shows: [10, 1] },
    {
      name: 'reopened: no write until a read of this opening is answered',
      steps: [['read'], ['reopen'], ['set', 50], ['write'], ['reply', [10, 0]], ['write']],
      sent: ['read'],
      shows: [50, 0],
      ready: false,
    },
    {
      name: 'reopened: the answer to a read after the opening makes it ready',
      steps: [['reopen'], ['read'], ['reply', [20, 0]], ['write']],
      sent: ['read', 'picture [20,0,1,0]'],
      shows: [20, 0],
    },
    { name: 'picked again: no write before a new answer', steps: [['read'], ['pick'], ['write']], sent: ['read'], shows: [10, 1], ready: false },
  ] as Array<{ name: string; steps: Step[]; sent: string[]; shows: number[]; ready?: boolean; listed?: number }>)(
    '$name',
    ({ steps, sent, shows, ready = true, listed = 2 }) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      expect(play(steps)).toEqual({ sent, shows, ready, listed })
      expect(warn).toHaveBeenCalledTimes(steps.some((s) => s[0] === 'reply' && s[1].length === 0) ? 1 : 0)
    },
  )

  it.each([
    { name: 'code 2 takes 60 values', code: 2, length: 60, fits: true },
    { name: 'code 2 takes 59 values', code: 2, length: 59, fits: true },
    { name: 'code 2 refuses 58 values', code: 2, length: 58, fits: false },
    { name: 'code 2 refuses 61 values', code: 2, length: 61, fits: false },
    { name: 'code 138 takes 47 values', code: 138, length: 47, fits: true },
    { name: 'code 138 refuses 46 values', code: 138, length: 46, fits: false },
    { name: 'code 139 takes 143 values', code: 139, length: 143, fits: true },
    { name: 'code 139 refuses 142 values', code: 139, length: 142, fits: false },
  ])('$name', async ({ code, length, fits }) => {
    const real = (await vi.importActual<typeof import('@/devices')>('@/devices')).DeviceCodecs
    expect(real[code].replyFits(length)).toBe(fits)
  })
})

describe('a read and its answer', () => {
  const A = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
  const target = { ...A, screenId: 1 }

  beforeEach(() => {
    vi.useFakeTimers()
    // The link: each read goes out as the page notes it.
    vi.spyOn(useWsStore(), 'send').mockImplementation((req: Req) => {
      store.noteSent(req)
      return true
    })
  })
  afterEach(() => vi.useRealTimers())

  // Steps: the answer to the oldest read outstanding, or time passing (ms).
  type Step = ['reply'] | ['wait', number]
  it.each([
    { name: 'settles as its answer is taken, at once', earlier: 0, steps: [['wait', 1], ['reply']], settled: true },
    { name: 'waits past the answer to a read sent before it', earlier: 1, steps: [['reply'], ['wait', 1]], settled: undefined },
    { name: 'settles with the answer to its own read after an earlier one', earlier: 1, steps: [['reply'], ['wait', 1], ['reply']], settled: true },
    { name: 'gives up once its time is over', earlier: 0, steps: [['wait', 2999]], settled: undefined },
    { name: 'says no answer came in time', earlier: 0, steps: [['wait', 3000]], settled: false },
  ] as Array<{ name: string; earlier: number; steps: Step[]; settled: boolean | undefined }>)('$name', async ({ earlier, steps, settled }) => {
    for (let i = 0; i < earlier; i++) store.noteSent({ cmd: 'read', ...target })
    let outcome: boolean | undefined
    void store.readAndWait(target, new AbortController().signal, 3000).then((v) => (outcome = v))
    for (const step of steps) {
      if (step[0] === 'reply') store.update(resp({ ...target, data: [7] }))
      else await vi.advanceTimersByTimeAsync(step[1])
    }
    await vi.advanceTimersByTimeAsync(0)
    expect(outcome).toBe(settled)
  })

  // The monitor answers every read it receives, in order, one by one; a read
  // sent while it was away never reaches it.
  it.each([
    { name: 'asks again when its answer went to a read the monitor never got', earlierAge: 5000, earlierReached: false, reads: 2 },
    { name: 'asks nothing more when the earlier read is only just out', earlierAge: 0, earlierReached: true, reads: 1 },
  ])('$name', async ({ earlierAge, earlierReached, reads }) => {
    const send = vi.mocked(useWsStore().send)
    store.noteSent({ cmd: 'read', ...target })
    await vi.advanceTimersByTimeAsync(earlierAge)
    const before = send.mock.calls.length
    let outcome: boolean | undefined
    void store.readAndWait(target, new AbortController().signal, 3000).then((v) => (outcome = v))
    const received = () => (earlierReached ? 1 : 0) + send.mock.calls.length - before
    for (let answered = 0; answered < received(); answered++) {
      store.update(resp({ ...target, data: [answered + 7] }))
      await vi.advanceTimersByTimeAsync(1)
    }
    expect(outcome).toBe(true)
    expect(send.mock.calls.length - before).toBe(reads)
    expect(store.readsOf(target)).toBeGreaterThan(0)
  })

  it('ends with the signal', async () => {
    const stop = new AbortController()
    const waiting = store.readAndWait(target, stop.signal, 3000)
    stop.abort()
    await expect(waiting).rejects.toBeInstanceOf(Aborted)
  })
})
