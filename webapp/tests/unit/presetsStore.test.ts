import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { Preset, PresetBody } from '@/api/presets'
import { notify } from '@/composables/notify'
import { presetFieldsOf } from '@/devices/presets'
import { useDataCacheStore } from '@/stores/dataCache'
import { usePortStore } from '@/stores/port'
import { FLEET_LIMIT } from '@/lib/fleet'
import { APPLY_WRITE_STEP_MS, READ_BACK_SETTLE_MS, undoOperations, usePresetsStore } from '@/stores/presets'
import { useTableStore } from '@/stores/table'
import { useWsStore } from '@/stores/ws'
import { useScreenCopy } from '@/composables/useScreenCopy'
import type { FakeWebSocket } from './support/fakeSocket'
import { FakeWebSocket as Socket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { resp } from './support/resp'

// The server's preset routes, in memory.
const server = vi.hoisted(() => ({
  stored: new Map<string, unknown>(),
  failPut: false,
  failSave: false,
  puts: [] as Array<{ name: string; body: unknown; at: number }>,
}))
vi.mock('@/api/presets', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/api/presets')>()),
  getPresets: async () => ({ data: [...server.stored.values()], message: 'OK' }),
  putPreset: async (name: string, body: PresetBody, _quiet = false, createOnly = false) => {
    if (server.failPut) throw { title: 'disk full', error: null }
    const existing = server.stored.get(name)
    if (createOnly && existing) {
      const message = `a preset named "${name}" exists already`
      throw { title: message, error: { response: { status: 412, data: { data: existing, message } } } }
    }
    if (server.failSave) {
      const message = 'open presets.json.tmp: Is a directory'
      throw { title: message, error: { response: { status: 500, data: { message } } } }
    }
    const preset = { ...body, name, savedAt: Date.now() }
    server.puts.push({ name, body, at: requestsSoFar() })
    server.stored.set(name, preset)
    return { data: preset, message: 'OK' }
  },
  deletePreset: async (name: string) => {
    server.stored.delete(name)
    return { message: 'OK' }
  },
}))

let sock: FakeWebSocket
const requestsSoFar = () => sock?.requests.length ?? 0

const A = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
const B = { deviceId: 2, deviceCode: 2, ip: '10.0.0.2' }
const C = { deviceId: 3, deviceCode: 2, ip: '10.0.0.3' }
/** A floor of code 2 monitors, 10.0.1.1 and up. */
const FLOOR = Array.from({ length: 40 }, (_, i) => ({ deviceId: 10 + i, deviceCode: 2, ip: `10.0.1.${i + 1}` }))

/** A 60-value reply of a code 2 screen: picture levels, Thickness 2, the rest 0. */
function reply(picture: number[]): number[] {
  const data = new Array(60).fill(0)
  picture.forEach((v, i) => (data[i] = v))
  data[10] = 2
  return data
}

/**
 * Plays the monitors (of `screens`, screen 1 unless told): answers every read with the screen's picture levels;
 * a "picture" write changes them on the devices that take writes; each write is answered when `answerWrites`.
 */
function monitors(pictures: Record<string, number[]>, deaf: string[] = [], stubborn: string[] = [], screens = [1], answerWrites = false) {
  let seen = 0
  return () => {
    const reqs = sock.requests
    for (; seen < reqs.length; seen++) {
      const r = reqs[seen] as { cmd: string; ip: string; screenId: number; data?: number[] }
      if (deaf.includes(r.ip) || !screens.includes(r.screenId)) continue
      if (r.cmd === 'picture' && !stubborn.includes(r.ip)) pictures[r.ip] = r.data!
      const dev = [A, B, C, ...FLOOR].find((d) => d.ip === r.ip)!
      if (r.cmd !== 'read' && answerWrites) sock.reply(resp({ ...dev, screenId: r.screenId, cmd: r.cmd, data: [] }))
      if (r.cmd === 'read') {
        sock.reply(resp({ ...dev, screenId: r.screenId, data: reply(pictures[r.ip]) }))
      }
    }
  }
}

/** Runs the timers in small steps, letting the monitors answer between them. */
async function run(answer: () => void, until: () => boolean, limitMs = 20_000) {
  for (let t = 0; t < limitMs && !until(); t += 10) {
    answer()
    await vi.advanceTimersByTimeAsync(10)
  }
}

function preset(brightness: number): Preset {
  const data = useDataCacheStore()
  const state = { ...data.stateOf(2, '10.0.0.1', 1) }
  state.Brightness = brightness
  return {
    name: 'House look',
    kind: 'user',
    deviceCode: 2,
    savedAt: 1,
    source: { identity: '10.0.0.1', label: '', ip: '10.0.0.1', screenId: 1 },
    fields: presetFieldsOf(2, state)!,
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  Socket.reset()
  vi.stubGlobal('WebSocket', Socket)
  setActivePinia(createPinia())
  server.stored.clear()
  server.puts = []
  server.failPut = false
  server.failSave = false
  vi.spyOn(notify, 'error').mockImplementation(() => {})
  sock = connectFake()
  const data = useDataCacheStore()
  data.CurrentDevice = A
  sock.reply(resp({ ...A, screenId: 1, data: reply([50, 50, 50, 50, 50, 80, 1]) }))
  sock.sent = []
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('applying a preset', () => {
  it('reads each target, keeps its settings for undo, writes the copy list, and reads it back', async () => {
    const store = usePresetsStore()
    const pictures = { '10.0.0.2': [10, 10, 10, 10, 10, 10, 0], '10.0.0.3': [20, 20, 20, 20, 20, 20, 0] }
    const answer = monitors(pictures, [], ['10.0.0.3'])
    const done = store.apply(preset(70), [
      { ...B, screenId: 1 },
      { ...C, screenId: 1 },
    ])
    let finished = false
    done.then(() => (finished = true))
    await run(answer, () => finished)

    // Each target in its own order, the two side by side.
    const WRITES = ['picture', 'marker', 'funcs', 'source', 'audio', 'umd']
    for (const ip of ['10.0.0.2', '10.0.0.3']) {
      expect(sock.requests.filter((r) => r.ip === ip).map((r) => r.cmd), ip).toEqual(['read', ...WRITES, 'read'])
    }
    expect(sock.requests.slice(0, 2).map((r) => `${r.cmd}@${r.ip}`)).toEqual(['read@10.0.0.2', 'read@10.0.0.3'])
    // Each target's old settings were kept after its read and before its first write.
    const firstWrite = (ip: string) => sock.requests.findIndex((r) => r.ip === ip && r.cmd !== 'read')
    const readAt = (ip: string) => sock.requests.findIndex((r) => r.ip === ip) + 1
    expect(server.puts.map((p) => [(p.body as PresetBody).kind, (p.body as PresetBody).fields.Brightness, p.name.split(' · ')[1]])).toEqual([
      ['auto', 10, '10.0.0.2 Screen 1'],
      ['auto', 20, '10.0.0.3 Screen 1'],
    ])
    for (const [i, ip] of ['10.0.0.2', '10.0.0.3'].entries()) {
      expect(server.puts[i].at, ip).toBeGreaterThanOrEqual(readAt(ip))
      expect(server.puts[i].at, ip).toBeLessThanOrEqual(firstWrite(ip))
    }
    expect(server.puts[0].name).toMatch(/^Before preset, \d\d:\d\d:\d\d · 10\.0\.0\.2 Screen 1$/)
    expect(sock.requests.find((r) => r.cmd === 'picture')!.data).toEqual([70, 50, 50, 50, 50, 80, 1])
    expect(store.results.map((r) => [r.title, r.outcome])).toEqual([
      ['10.0.0.2 / Screen 1', 'same'],
      ['10.0.0.3 / Screen 1', 'differs'],
    ])
    expect(store.results[1].differences.map((d) => `${d.field} ${d.got}->${d.want}`)).toEqual([
      'Brightness 20->70', 'Contrast 20->50', 'Saturation 20->50', 'Tint 20->50', 'Sharpness 20->50', 'BackLight 20->80', 'ColorTemp 0->1',
    ])
    expect(store.progress).toEqual({ '10.0.0.2#1': 100, '10.0.0.3#1': 100 })
    expect(store.applying).toBe(false)
  })

  // Each screen says what became of it: what was not written and why, how
  // much of a screen a Stop left written, and every fully written screen is
  // read back, also after a Stop.
  it.each([
    {
      name: 'a silent target is not written',
      deaf: ['10.0.0.2'],
      stopAfter: undefined,
      outcomes: [['notWritten', 'no answer to the read before writing'], ['same', undefined]],
      sent: [0, 6],
    },
    {
      name: 'a Stop in the middle of a screen leaves it partly written and the next one not written',
      deaf: [],
      stopAfter: (r: { cmd: string; ip: string }[]) => r.some((q) => q.cmd === 'marker'),
      outcomes: [['partial', undefined], ['notWritten', 'stopped before it was written']],
      sent: [2, 0],
    },
    {
      name: 'a Stop after a whole screen still reads that screen back',
      deaf: [],
      stopAfter: (r: { cmd: string; ip: string }[]) => r.some((q) => q.cmd === 'read' && q.ip === '10.0.0.3'),
      outcomes: [['same', undefined], ['notWritten', 'stopped before it was written']],
      sent: [6, 0],
    },
  ])('$name', async ({ deaf, stopAfter, outcomes, sent }) => {
    // One target after the other, as on a serial line, so that a Stop falls between them.
    usePortStore().portMode = 'rs422'
    const store = usePresetsStore()
    const answer = monitors({ '10.0.0.2': [10, 10, 10, 10, 10, 10, 0], '10.0.0.3': [1, 1, 1, 1, 1, 1, 0] }, deaf)
    let finished = false
    store.apply(preset(70), [{ ...B, screenId: 1 }, { ...C, screenId: 1 }]).then(() => (finished = true))
    if (stopAfter) {
      await run(answer, () => stopAfter(sock.requests as never))
      store.stop()
      expect(store.applying).toBe(true) // Stop stays until the operation has ended
    }
    await run(answer, () => finished)
    expect(store.results.map((r) => [r.outcome, r.why])).toEqual(outcomes)
    expect(store.results.map((r) => r.sent)).toEqual(sent)
    expect(store.applying).toBe(false)
    // The first screen is read back once after the last write when it took them all.
    const lastWrite = sock.requests.map((r) => r.cmd !== 'read').lastIndexOf(true)
    const afterWrites = sock.requests.slice(lastWrite + 1)
    expect(afterWrites.filter((r) => r.ip === '10.0.0.2').length).toBe(outcomes[0][0] === 'same' ? 1 : 0)
  })

  it('says a screen that took every write but did not answer the read-back was written, not read back', async () => {
    const store = usePresetsStore()
    const pictures = { '10.0.0.2': [10, 10, 10, 10, 10, 10, 0] }
    const answer = monitors(pictures)
    let finished = false
    let writes = 0
    store.apply(preset(70), [{ ...B, screenId: 1 }]).then(() => (finished = true))
    await run(
      () => {
        if (writes < 6) answer()
        writes = sock.requests.filter((r) => r.cmd !== 'read').length
      },
      () => finished,
    )
    expect(store.results.map((r) => [r.outcome, r.sent, r.total])).toEqual([['unread', 6, 6]])
  })

  it('does not write over a screen whose settings could not be put back', async () => {
    const store = usePresetsStore()
    const answer = monitors({ '10.0.0.2': [10, 10, 10, 10, 10, 10, 0], '10.0.0.3': [1, 1, 1, 1, 1, 1, 0] })
    let finished = false
    // Thickness 0: a value no page sets, which a put back would refuse.
    const orig = sock.reply.bind(sock)
    sock.reply = (msg: unknown) => {
      const m = msg as { ip?: string; data?: number[] }
      if (m.ip === '10.0.0.2' && Array.isArray(m.data)) m.data[10] = 0
      return orig(msg as never)
    }
    store.apply(preset(70), [{ ...B, screenId: 1 }, { ...C, screenId: 1 }]).then(() => (finished = true))
    await run(answer, () => finished)
    expect(store.results.map((r) => [r.outcome, r.why])).toEqual([
      ['notWritten', 'its settings could not be kept for undo (its settings could not be put back: Thickness is 0, outside 1 to 15)'],
      ['same', undefined],
    ])
    expect(sock.requests.filter((r) => r.ip === '10.0.0.2').map((r) => r.cmd)).toEqual(['read'])
    expect(server.puts.map((p) => (p.body as PresetBody).source.ip)).toEqual(['10.0.0.3'])
  })

  it('writes nothing when the target settings cannot be kept for undo', async () => {
    const store = usePresetsStore()
    server.failPut = true
    const answer = monitors({ '10.0.0.2': [10, 10, 10, 10, 10, 10, 0] })
    let finished = false
    store.apply(preset(70), [{ ...B, screenId: 1 }]).then(() => (finished = true))
    await run(answer, () => finished)
    expect(sock.requests.map((r) => r.cmd)).toEqual(['read'])
    expect(notify.error).toHaveBeenCalledWith(
      'Not written: the settings of 10.0.0.2 / Screen 1 could not be kept for undo (disk full)',
      'operation',
      6000,
    )
  })
})

type Kind = 'apply' | 'putback' | 'check'
const WRITE_CMDS = ['picture', 'marker', 'funcs', 'source', 'audio', 'umd']

/** Starts a run of the library of `kind` over screen 1 of `devices`: the preset of Brightness 70, or an undo operation holding it for each. */
function startRun(kind: Kind, devices: typeof FLOOR) {
  const store = usePresetsStore()
  const p = preset(70)
  const targets = devices.map((d) => ({ ...d, screenId: 1 }))
  if (kind === 'apply') return store.apply(p, targets)
  if (kind === 'check') return store.checkAgainst(p, targets)
  const kept = devices.map((d, i): Preset => ({ ...p, name: `kept ${i}`, kind: 'auto', operation: 'op', savedAt: i, source: { identity: d.ip, label: '', ip: d.ip, screenId: 1 } }))
  return store.putBack(undoOperations(kept)[0], devices)
}

/** Notes the (fake) time of every request sent from now on, and where it and every answer fall in the order of events. */
function clocked() {
  const times: number[] = []
  // Answers settle at once here: a monitor may start at the very moment another's last answer came,
  // so who was in flight beside whom is told by the order of sends and answers, not by the clock.
  let events = 0
  const sentAt: number[] = []
  const answered = new Map<string, number>()
  const send = sock.send.bind(sock)
  sock.send = (data: unknown) => {
    times.push(Date.now())
    sentAt.push(++events)
    send(data)
  }
  const reply = sock.reply.bind(sock)
  sock.reply = (r: Parameters<typeof sock.reply>[0]) => {
    answered.set((r as { ip: string }).ip, ++events)
    reply(r)
  }
  const base = sock.requests.length
  /** Each monitor's requests of the run, with their times. */
  const byIp = () => {
    const out = new Map<string, Array<{ cmd: string; at: number }>>()
    sock.requests.slice(base).forEach((r, i) => out.set(r.ip as string, [...(out.get(r.ip as string) ?? []), { cmd: r.cmd as string, at: times[i] }]))
    return out
  }
  /** The most monitors in flight at once: from their first request until their last one was answered. */
  const most = () => {
    const spans = new Map<string, [number, number]>()
    sock.requests.slice(base).forEach((r, i) => {
      const ip = r.ip as string
      spans.set(ip, [spans.get(ip)?.[0] ?? sentAt[i], sentAt[i]])
    })
    const all = [...spans].map(([ip, [first, last]]) => [first, Math.max(last, answered.get(ip) ?? 0)])
    return Math.max(...all.map(([t]) => all.filter(([a, b]) => a <= t && t <= b).length))
  }
  return { byIp, most }
}

describe('a run over many monitors at once', () => {
  // The settings each monitor starts with: a check finds the preset on them, a write changes them.
  const start = (kind: Kind) => (kind === 'check' ? [70, 50, 50, 50, 50, 80, 1] : [10, 10, 10, 10, 10, 10, 0])
  const own = (kind: Kind) => (kind === 'check' ? ['read'] : ['read', ...WRITE_CMDS, 'read'])

  it.each([
    { kind: 'apply' as Kind, transport: 'lan', monitors: 40, inFlight: FLEET_LIMIT },
    { kind: 'putback' as Kind, transport: 'lan', monitors: 40, inFlight: FLEET_LIMIT },
    { kind: 'check' as Kind, transport: 'lan', monitors: 40, inFlight: FLEET_LIMIT },
    { kind: 'apply' as Kind, transport: 'rs422', monitors: 3, inFlight: 1 },
  ])('$kind over $transport: at most $inFlight monitors in flight, each in its own order and pace', async ({ kind, transport, monitors: n, inFlight }) => {
    usePortStore().portMode = transport as 'lan' | 'rs422'
    const store = usePresetsStore()
    const devices = FLOOR.slice(0, n)
    const pictures = Object.fromEntries(devices.map((d) => [d.ip, start(kind)]))
    const answer = monitors(pictures)
    const log = clocked()
    let finished = false
    startRun(kind, devices).then(() => (finished = true))
    await run(answer, () => finished, 60_000)

    expect(finished).toBe(true)
    expect(log.most()).toBe(inFlight)
    const seen = log.byIp()
    expect([...seen.keys()].sort()).toEqual(devices.map((d) => d.ip).sort())
    for (const [ip, rs] of seen) {
      expect(rs.map((r) => r.cmd), ip).toEqual(own(kind))
      const writes = rs.filter((r) => r.cmd !== 'read')
      for (let i = 1; i < writes.length; i++) expect(writes[i].at - writes[i - 1].at, ip).toBeGreaterThanOrEqual(APPLY_WRITE_STEP_MS)
    }
    expect(store.results.map((r) => r.outcome)).toEqual(devices.map(() => 'same'))
    expect(store.overall).toBe(100)
    // Every monitor written over had its settings as read before its writes kept for undo, all in one operation.
    const kept = kind === 'check' ? [] : devices.map((d) => [d.ip, 10])
    expect(server.puts.map((p) => [(p.body as PresetBody).source.ip, (p.body as PresetBody).fields.Brightness]).sort()).toEqual(kept.sort())
    expect(new Set(server.puts.map((p) => (p.body as PresetBody).operation)).size).toBe(kind === 'check' ? 0 : 1)
  })

  it.each([
    { name: 'the next write goes once the monitor answered the last one', answerWrites: true, gaps: [0, 10] },
    { name: 'a monitor that does not answer writes gets the pause between them', answerWrites: false, gaps: [APPLY_WRITE_STEP_MS, APPLY_WRITE_STEP_MS + 10] },
  ])('on a serial line: $name, and the read back follows the writes at once', async ({ answerWrites, gaps }) => {
    usePortStore().portMode = 'rs422'
    const store = usePresetsStore()
    const devices = FLOOR.slice(0, 2)
    const answer = monitors(Object.fromEntries(devices.map((d) => [d.ip, start('apply')])), [], [], [1], answerWrites)
    const log = clocked()
    let finished = false
    startRun('apply', devices).then(() => (finished = true))
    await run(answer, () => finished)
    expect(store.results.map((r) => r.outcome)).toEqual(['same', 'same'])
    for (const [ip, rs] of log.byIp()) {
      expect(rs.map((r) => r.cmd), ip).toEqual(own('apply'))
      // Between two requests: from each write to the next, and from the last write to the read back.
      const steps = rs.slice(1).map((r, i) => r.at - rs[i].at).slice(1)
      for (const step of steps) {
        expect(step, ip).toBeGreaterThanOrEqual(gaps[0])
        expect(step, ip).toBeLessThanOrEqual(gaps[1])
      }
    }
  })

  it.each([
    { name: 'a monitor that answers its last write is read back once the pace after that write is over', answerWrites: true, gap: [APPLY_WRITE_STEP_MS, APPLY_WRITE_STEP_MS + 10] },
    { name: 'one that does not answer writes is given the settling time', answerWrites: false, gap: [APPLY_WRITE_STEP_MS + READ_BACK_SETTLE_MS, APPLY_WRITE_STEP_MS + READ_BACK_SETTLE_MS + 10] },
  ])('over the LAN: $name', async ({ answerWrites, gap }) => {
    const store = usePresetsStore()
    const devices = FLOOR.slice(0, 3)
    const answer = monitors(Object.fromEntries(devices.map((d) => [d.ip, start('apply')])), [], [], [1], answerWrites)
    const log = clocked()
    let finished = false
    startRun('apply', devices).then(() => (finished = true))
    await run(answer, () => finished)
    expect(store.results.map((r) => r.outcome)).toEqual(['same', 'same', 'same'])
    for (const [ip, rs] of log.byIp()) {
      expect(rs.map((r) => r.cmd), ip).toEqual(own('apply'))
      const writes = rs.slice(1, -1)
      for (let i = 1; i < writes.length; i++) expect(writes[i].at - writes[i - 1].at, ip).toBeGreaterThanOrEqual(APPLY_WRITE_STEP_MS)
      const settle = rs.at(-1)!.at - writes.at(-1)!.at
      expect(settle, ip).toBeGreaterThanOrEqual(gap[0])
      expect(settle, ip).toBeLessThanOrEqual(gap[1])
    }
  })

  it.each(['apply', 'putback', 'check'] as Kind[])('%s: Stop reaches every monitor at once, and none it cut short says it matches', async (kind) => {
    const store = usePresetsStore()
    const devices = FLOOR
    const answer = monitors(Object.fromEntries(devices.map((d) => [d.ip, start(kind)])))
    const log = clocked()
    let finished = false
    startRun(kind, devices).then(() => (finished = true))
    // A check is stopped while its first reads wait for their answers; a write in the middle of the writes.
    const writing = () => [...log.byIp().values()].filter((rs) => rs.filter((r) => r.cmd !== 'read').length >= 3).length
    await run(answer, () => (kind === 'check' ? sock.requests.length >= FLEET_LIMIT : writing() >= 10))
    store.stop()
    const stoppedAt = sock.requests.length
    await run(answer, () => finished)

    expect(finished).toBe(true)
    // After the Stop only reads back of screens that took all their writes.
    const after = sock.requests.slice(stoppedAt)
    expect(after.filter((r) => r.cmd !== 'read')).toEqual([])
    const seen = log.byIp()
    const outcomes = devices.map((d) => {
      const writes = (seen.get(d.ip) ?? []).filter((r) => r.cmd !== 'read').length
      const r = store.results.find((x) => x.target.ip === d.ip)!
      return { ip: d.ip, writes, outcome: r.outcome, sent: r.sent, why: r.why }
    })
    for (const o of outcomes) {
      if (kind === 'check') expect(o, o.ip).toMatchObject({ outcome: 'notWritten', why: 'stopped before it was read' })
      else if (o.writes === 6) expect(o, o.ip).toMatchObject({ outcome: 'same', sent: 6 })
      else if (o.writes > 0) expect(o, o.ip).toMatchObject({ outcome: 'partial', sent: o.writes })
      else expect(o, o.ip).toMatchObject({ outcome: 'notWritten', why: 'stopped before it was written' })
    }
    // Monitors were stopped in the middle of their writes, and those waiting for a place never started.
    if (kind !== 'check') expect(outcomes.filter((o) => o.outcome === 'partial').length).toBeGreaterThanOrEqual(10)
    expect(outcomes.filter((o) => !seen.has(o.ip)).length).toBe(devices.length - FLEET_LIMIT)
    for (const o of outcomes.filter((x) => x.outcome === 'same')) expect(after.filter((r) => r.ip === o.ip).map((r) => r.cmd), o.ip).toEqual(['read'])
    expect(store.applying).toBe(false)
  })

  it.each([
    { kind: 'apply' as Kind, deaf: ['notWritten', 'no answer to the read before writing'], mute: ['unread', undefined] },
    { kind: 'putback' as Kind, deaf: ['notWritten', 'no answer to the read before writing'], mute: ['unread', undefined] },
    { kind: 'check' as Kind, deaf: ['noAnswer', undefined], mute: ['same', undefined] },
  ])('$kind: a monitor that never answers, and one that stops answering after its first read, hold no other up', async ({ kind, deaf, mute }) => {
    const store = usePresetsStore()
    const devices = FLOOR.slice(0, 6)
    const [silent, quiet] = [devices[0].ip, devices[1].ip]
    const notAnswering = [silent]
    const answer = monitors(Object.fromEntries(devices.map((d) => [d.ip, start(kind)])), notAnswering)
    const answerThenQuiet = () => {
      answer()
      if (sock.requests.some((r) => r.ip === quiet)) notAnswering.push(quiet)
    }
    let finished = false
    startRun(kind, devices).then(() => (finished = true))
    const others = () => store.results.filter((r) => r.target.ip !== silent && r.target.ip !== quiet)
    await run(answerThenQuiet, () => others().every((r) => r.outcome !== 'pending'))
    expect(others().map((r) => r.outcome)).toEqual(['same', 'same', 'same', 'same'])
    expect(store.results[0].outcome).toBe('pending')
    await run(answerThenQuiet, () => finished)
    expect(store.results.slice(0, 2).map((r) => [r.outcome, r.why])).toEqual([deaf, mute])
    expect(sock.requests.filter((r) => r.ip === silent).map((r) => r.cmd)).toEqual(['read'])
  })
})

describe('a paste keeps every target screen for undo', () => {
  it('an automatic preset per target screen before its writes', async () => {
    usePresetsStore()
    const table = useTableStore()
    const data = useDataCacheStore()
    data.DeviceList = [A, B]
    const answer = monitors({ '10.0.0.1': [50, 50, 50, 50, 50, 80, 1], '10.0.0.2': [10, 10, 10, 10, 10, 10, 0] })
    table.onCopy()
    table.toggleRow(B)
    let finished = false
    table.onPaste().then(() => (finished = true))
    await run(answer, () => finished)
    const toB = sock.requests.map((r, i) => [r, i] as const).filter(([r]) => r.ip === '10.0.0.2')
    const firstWrite = toB.find(([r]) => r.cmd !== 'read')![1]
    expect(server.puts).toHaveLength(1)
    expect((server.puts[0].body as PresetBody).fields.Brightness).toBe(10)
    expect(server.puts[0].name.startsWith('Before paste, ')).toBe(true)
    expect(server.puts[0].at).toBeLessThanOrEqual(firstWrite)
  })
})

describe('undo by operation', () => {
  const auto = (name: string, savedAt: number, operation?: string): Preset => ({ ...preset(1), name, kind: 'auto', savedAt, operation })

  it.each([
    ['one operation of many screens is one entry', () => [auto('a · 1', 1, 'p'), auto('a · 2', 2, 'p')], [['a', 2]]],
    ['presets of a file before operations were named are one each', () => [auto('old 1', 1), auto('old 2', 2)], [['old 2', 1], ['old 1', 1]]],
    ['newest operation first', () => [auto('x · 1', 5, 'x'), auto('y · 1', 3, 'y'), auto('x · 2', 1, 'x')], [['x', 2], ['y', 1]]],
  ])('%s', (_n, presets, want) => {
    expect(undoOperations(presets()).map((op) => [op.title, op.presets.length])).toEqual(want)
  })

  it('a paste onto two monitors keeps one operation; putting it back writes each screen its own values and keeps one of its own', async () => {
    const store = usePresetsStore()
    const table = useTableStore()
    const data = useDataCacheStore()
    data.DeviceList = [A, B, C]
    const pictures = { '10.0.0.1': [50, 50, 50, 50, 50, 80, 1], '10.0.0.2': [10, 10, 10, 10, 10, 10, 0], '10.0.0.3': [20, 20, 20, 20, 20, 20, 0] }
    const answer = monitors(pictures)
    table.onCopy()
    table.toggleRow(B)
    table.toggleRow(C)
    let finished = false
    table.onPaste().then(() => (finished = true))
    await run(answer, () => finished)
    expect(pictures['10.0.0.2']).toEqual([50, 50, 50, 50, 50, 80, 1])
    expect(store.undos).toHaveLength(1)
    expect(store.undos[0].presets.map((p) => p.source.ip)).toEqual(['10.0.0.2', '10.0.0.3'])

    finished = false
    store.putBack(store.undos[0], data.DeviceList).then(() => (finished = true))
    await run(answer, () => finished)
    expect(pictures['10.0.0.2']).toEqual([10, 10, 10, 10, 10, 10, 0])
    expect(pictures['10.0.0.3']).toEqual([20, 20, 20, 20, 20, 20, 0])
    expect(store.results.map((r) => r.outcome)).toEqual(['same', 'same'])
    expect(store.undos.map((op) => [op.title.replace(/\d\d:\d\d:\d\d/, 'T'), op.presets.length])).toEqual([
      ['Before put back, T', 2],
      ['Before paste, T', 2],
    ])
  })

  it('puts back only the screens chosen, and says which device is gone', async () => {
    const store = usePresetsStore()
    const op = undoOperations([
      { ...auto('b', 1, 'p'), source: { identity: '10.0.0.2', label: '', ip: '10.0.0.2', screenId: 1 } },
      { ...auto('c', 2, 'p'), source: { identity: '10.0.0.3', label: '', ip: '10.0.0.3', screenId: 1 } },
      { ...auto('gone', 3, 'p'), source: { identity: '10.0.0.9', label: '', ip: '10.0.0.9', screenId: 1 } },
    ])[0]
    const answer = monitors({ '10.0.0.2': [10, 10, 10, 10, 10, 10, 0], '10.0.0.3': [20, 20, 20, 20, 20, 20, 0] })
    let finished = false
    store.putBack(op, [A, B, C], new Set(['c', 'gone'])).then(() => (finished = true))
    await run(answer, () => finished)
    expect(store.results.map((r) => [r.title, r.outcome, r.why])).toEqual([
      ['10.0.0.3 / Screen 1', 'same', undefined],
      ['10.0.0.9 / Screen 1', 'notWritten', '10.0.0.9 is not in the device list'],
    ])
    expect(sock.requests.some((r) => r.ip === '10.0.0.2')).toBe(false)
  })
})

describe('groups and checks', () => {
  it('an apply of the picture group alone writes only it and compares only it', async () => {
    const store = usePresetsStore()
    const answer = monitors({ '10.0.0.2': [10, 10, 10, 10, 10, 10, 0] })
    let finished = false
    store.apply({ ...preset(70), fields: { ...preset(70).fields, Tally: 1 } }, [{ ...B, screenId: 1 }], ['picture']).then(() => (finished = true))
    await run(answer, () => finished)
    expect(sock.requests.map((r) => r.cmd)).toEqual(['read', 'picture', 'read'])
    expect(store.results.map((r) => r.outcome)).toEqual(['same'])
  })

  it('a check reads each screen, lists what differs and writes nothing', async () => {
    const store = usePresetsStore()
    const answer = monitors({ '10.0.0.2': [70, 50, 50, 50, 50, 80, 1], '10.0.0.3': [20, 50, 50, 50, 50, 80, 1] }, ['10.0.0.1'])
    let finished = false
    store.checkAgainst(preset(70), [{ ...B, screenId: 1 }, { ...C, screenId: 1 }, { ...A, screenId: 1 }]).then(() => (finished = true))
    await run(answer, () => finished)
    expect(sock.requests.map((r) => r.cmd)).toEqual(['read', 'read', 'read'])
    expect(store.results.map((r) => [r.outcome, r.differences.map((d) => `${d.field} ${d.got}`)])).toEqual([
      ['same', []],
      ['differs', ['Brightness 20']],
      ['noAnswer', []],
    ])
    expect(server.puts).toEqual([])
  })

  it('the preset being applied can be neither deleted nor replaced until the apply ends', async () => {
    const store = usePresetsStore()
    useDataCacheStore().CurrentScreenId = 1
    const p = preset(70)
    server.stored.set(p.name, p)
    await store.load()
    const answer = monitors({ '10.0.0.2': [10, 10, 10, 10, 10, 10, 0] })
    let finished = false
    store.apply(p, [{ ...B, screenId: 1 }]).then(() => (finished = true))
    await run(answer, () => sock.requests.length > 2)
    await expect(store.remove(p.name)).rejects.toThrow('"House look" is being applied')
    expect(await store.saveCurrent(p.name, true)).toEqual({ error: '"House look" is being applied' })
    await run(answer, () => finished)
    expect(server.stored.has(p.name)).toBe(true)
    await store.remove(p.name)
    expect(server.stored.has(p.name)).toBe(false)
  })
})

describe('a screen copy keeps every target screen for undo', () => {
  it('reads each target screen and keeps its settings before writing it', async () => {
    usePresetsStore()
    const data = useDataCacheStore()
    const answer = monitors({ '10.0.0.1': [50, 50, 50, 50, 50, 80, 1] }, [], [], [1, 2])
    sock.reply(resp({ ...A, screenId: 2, data: reply([9, 9, 9, 9, 9, 9, 0]) }))
    sock.sent = []
    let finished = false
    useScreenCopy(data, useWsStore().send).copyScreen(1, [2]).then(() => (finished = true))
    await run(answer, () => finished)
    expect(sock.requests.map((r) => `${r.cmd}@${r.screenId}`)).toEqual([
      'read@1', 'read@2', 'picture@2', 'marker@2', 'funcs@2', 'source@2', 'audio@2', 'umd@2',
    ])
    expect(server.puts).toHaveLength(1)
    expect(server.puts[0].name).toMatch(/^Before screen copy, .* · 10\.0\.0\.1 Screen 2$/)
    expect(server.puts[0].at).toBe(2)
  })
})

describe('importing a file', () => {
  const file = (over: Record<string, unknown> = {}) =>
    JSON.stringify({ format: 'corvane-preset', name: 'Imported', deviceCode: 2, source: { screenId: 1 }, fields: preset(70).fields, ...over })

  it.each([
    ['not JSON', () => '{', 'The file is not a preset: it is not JSON'],
    ['another format', () => file({ format: 'x' }), 'The file is not a preset: its "format" is not "corvane-preset"'],
    ['an unknown code', () => file({ deviceCode: 5 }), 'Presets are not made for device code 5'],
    ['a value out of range', () => file({ fields: { ...preset(70).fields, Brightness: 300 } }), 'Brightness is 300, outside 0 to 100'],
  ])('refuses %s and says what is wrong', async (_n, text, error) => {
    const store = usePresetsStore()
    expect(await store.importText(text(), 'x.json')).toEqual({ error })
    expect(server.puts).toHaveLength(0)
  })

  it('stores a good file, under a free name when its own is taken', async () => {
    const store = usePresetsStore()
    expect(await store.importText(file(), 'a.json')).toEqual({ name: 'Imported' })
    expect(await store.importText(file(), 'a.json')).toEqual({ name: 'Imported (2)' })
    expect((server.puts[1].body as PresetBody).fields.Brightness).toBe(70)
    expect(store.userPresets.map((p) => p.name)).toEqual(['Imported', 'Imported (2)'])
  })

  it('takes a name the server confirms free, also one this page has not seen taken', async () => {
    const store = usePresetsStore()
    await store.load()
    for (const name of ['Imported', 'Imported (2)']) server.stored.set(name, { ...preset(10), name, deviceCode: 139 })
    expect(await store.importText(file(), 'a.json')).toEqual({ name: 'Imported (3)' })
    expect((server.stored.get('Imported') as Preset).deviceCode).toBe(139)
    expect(store.userPresets.map((p) => p.name)).toEqual(['Imported', 'Imported (2)', 'Imported (3)'])
  })

  it('says a file that the server could not save was not imported', async () => {
    const store = usePresetsStore()
    server.failSave = true
    expect(await store.importText(file(), 'a.json')).toEqual({ error: 'open presets.json.tmp: Is a directory' })
    expect(store.userPresets).toEqual([])
  })
})

describe('the library as one file', () => {
  it('exports every preset of the operator\'s own and imports it back with a report of added, renamed and refused', async () => {
    const store = usePresetsStore()
    await store.importText(JSON.stringify({ format: 'corvane-preset', name: 'Look', deviceCode: 2, source: { screenId: 1 }, fields: preset(70).fields }), 'a.json')
    server.stored.set('Auto', { ...preset(1), name: 'Auto', kind: 'auto' })
    await store.load()
    const doc = JSON.parse(store.exportLibraryText(false))
    expect(doc.presets.map((p: Preset) => p.name)).toEqual(['Look'])
    expect(doc.labels).toBeUndefined()

    doc.presets.push({ ...doc.presets[0], name: 'New' }, { ...doc.presets[0], name: 'Bad', fields: { ...doc.presets[0].fields, Brightness: 300 } })
    const report = await store.importLibraryText(JSON.stringify(doc))
    expect(report).toEqual({
      added: ['New'],
      renamed: [{ from: 'Look', to: 'Look (2)' }],
      refused: [{ name: 'Bad', why: 'Brightness is 300, outside 0 to 100' }],
      labels: 0,
    })
    expect(store.userPresets.map((p) => p.name)).toEqual(['Look', 'Look (2)', 'New'])
  })

  it('refuses a file that is no library', async () => {
    const store = usePresetsStore()
    expect(await store.importLibraryText('{"format":"corvane-preset"}')).toEqual({
      error: 'The file is not a preset library: its "format" is not "corvane-library"',
    })
  })
})

describe('saving the current screen as a preset', () => {
  beforeEach(() => {
    useDataCacheStore().CurrentScreenId = 1
  })

  it('asks before it replaces a preset of the name, whatever its device code', async () => {
    const store = usePresetsStore()
    await store.load()
    const other = { ...preset(10), name: 'Look', deviceCode: 139 }
    server.stored.set('Look', other)
    const outcome = await store.saveCurrent('Look')
    expect(outcome).toEqual({ taken: other })
    expect(server.stored.get('Look')).toEqual(other)

    expect(await store.saveCurrent('Look', true)).toEqual({})
    expect((server.stored.get('Look') as Preset).deviceCode).toBe(2)
    expect(store.userPresets.map((p) => [p.name, p.deviceCode])).toEqual([['Look', 2]])
  })

  it('gives the server\'s text when the save failed, and lists nothing new', async () => {
    const store = usePresetsStore()
    server.failSave = true
    expect(await store.saveCurrent('Look')).toEqual({ error: 'open presets.json.tmp: Is a directory' })
    expect(store.userPresets).toEqual([])
  })
})
