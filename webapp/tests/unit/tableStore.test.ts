import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { notify } from '@/composables/notify'
import { useDataCacheStore } from '@/stores/dataCache'
import { useOperationStore } from '@/stores/operation'
import { usePortStore } from '@/stores/port'
import { useTableStore } from '@/stores/table'
import { FakeWebSocket } from './support/fakeSocket'
import { connectFake } from './support/connected'
import { resp } from './support/resp'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('./support/fakeCodecs')).FakeCodecs }))

const A = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }
const B = { deviceId: 2, deviceCode: 2, ip: '10.0.0.2' }
const C = { deviceId: 3, deviceCode: 138, ip: '10.0.0.3' }

let sock: FakeWebSocket
let data: ReturnType<typeof useDataCacheStore>
let table: ReturnType<typeof useTableStore>

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  setActivePinia(createPinia())
  data = useDataCacheStore()
  table = useTableStore()
  sock = connectFake()
  for (const d of [A, B, C]) sock.reply(resp({ cmd: 'search', ...d, screenId: 0 }))
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('opening a device', () => {
  it('makes it current and reads its eight screens 500 ms apart', async () => {
    table.view(A)
    expect(data.CurrentUUID).toBe('10.0.0.1')
    expect(data.CurrentScreenId).toBeNull()
    expect(sock.requests).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(500)
    expect(sock.requests).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(3500)
    expect(sock.requests).toEqual(
      [1, 2, 4, 8, 16, 32, 64, 128].map((screenId) => ({ cmd: 'read', deviceId: 1, ip: '10.0.0.1', screenId })),
    )
  })

  it('sends nothing for the current device', async () => {
    table.view(A)
    await vi.advanceTimersByTimeAsync(4000)
    sock.sent = []
    table.view(A)
    await vi.advanceTimersByTimeAsync(4000)
    expect(sock.sent).toEqual([])
  })

  it('opening another device ends the reads of the previous one', async () => {
    table.view(A)
    await vi.advanceTimersByTimeAsync(1000)
    table.view(B)
    await vi.advanceTimersByTimeAsync(4000)
    expect(sock.requests.filter((r) => r.ip === '10.0.0.1')).toHaveLength(3)
    expect(sock.requests.filter((r) => r.ip === '10.0.0.2')).toHaveLength(8)
  })

  it.each([
    { name: 'a reset', end: () => data.$reset() },
    { name: 'a lost connection', end: () => sock.serverClose() },
  ])('$name ends the reads, and their late replies choose no screen', async ({ end }) => {
    table.view(A)
    await vi.advanceTimersByTimeAsync(1000)
    end()
    const sent = sock.sent.length
    await vi.advanceTimersByTimeAsync(4000)
    expect(sock.sent).toHaveLength(sent)
    sock.reply(resp({ ...A, screenId: 1 }))
    expect(data.CurrentScreenId).toBeNull()
  })
})

describe('RS-422 copy mode', () => {
  // Devices are told apart by their address; two of the same code.
  const R1 = { deviceId: 1, deviceCode: 2, ip: '' }
  const R2 = { deviceId: 2, deviceCode: 2, ip: '' }
  const R3 = { deviceId: 3, deviceCode: 2, ip: '' }

  beforeEach(() => {
    usePortStore().portMode = 'rs422'
    data.CurrentDevice = R1
    table.onCopy()
  })

  it('a clicked row is ticked under the key the table gives it', () => {
    table.toggleRow(R2)
    expect(table.rowSelection!.selectedRowKeys).toEqual(['2'])
    expect(table.selectedRows).toEqual([R2])
  })

  it('a second click takes the row out again', () => {
    table.toggleRow(R2)
    table.toggleRow(R2)
    expect(table.rowSelection!.selectedRowKeys).toEqual([])
    expect(table.selectedRows).toEqual([])
  })

  it('a row ticked in its box and then clicked is not added twice', () => {
    table.rowSelection!.onChange(['2'], [R2])
    table.toggleRow(R3)
    expect(table.rowSelection!.selectedRowKeys).toEqual(['2', '3'])
    table.toggleRow(R2)
    expect(table.rowSelection!.selectedRowKeys).toEqual(['3'])
    expect(table.selectedRows).toEqual([R3])
  })
})

describe('copy mode', () => {
  it('lets only other devices of the same code be selected', () => {
    data.CurrentDevice = A
    table.onCopy()
    const props = table.rowSelection!.getCheckboxProps
    expect([A, B, C].map((d) => props(d).disabled)).toEqual([true, false, true])
    table.toggleRow(C)
    table.toggleRow(B)
    expect(table.selectedRows).toEqual([B])
    table.toggleRow(B)
    expect(table.selectedRows).toEqual([])
  })

  it('toggling clears selection and percentages', () => {
    data.CurrentDevice = A
    table.onCopy()
    table.toggleRow(B)
    table.pastePercent = { x: 5 }
    table.onCopy()
    expect(table.copyFlag).toBe(false)
    expect(table.rowSelection).toBeUndefined()
    expect(table.selectedRows).toEqual([])
    expect(table.pastePercent).toEqual({})
  })
})

describe('pasting to other devices', () => {
  /** The devices answer every read of theirs `delayMs` late, with Brightness `brightness[ip]`. */
  function monitorsAnswer(delayMs: number, brightness: Record<string, number>, deaf: string[] = []) {
    sock.answer = (r) => {
      const dev = [A, B, C].find((d) => d.ip === r.ip)
      if (r.cmd !== 'read' || !dev || deaf.includes(dev.ip)) return undefined
      return resp({ ...dev, screenId: r.screenId as number, data: [brightness[dev.ip] ?? 0] })
    }
    sock.answerDelayMs = delayMs
  }

  it.each([
    { name: 'answers at once', delayMs: 10 },
    { name: 'answers later than any fixed pause would wait', delayMs: 2500 },
  ])('reads the source and each target screen, waits for their answers and writes from them: $name', async ({ delayMs }) => {
    data.CurrentDevice = A
    sock.reply(resp({ ...A, screenId: 1, data: [1] }))
    sock.reply(resp({ ...A, screenId: 2, data: [2] }))
    // Both were read before, with other values than they have now.
    sock.reply(resp({ ...B, screenId: 1, data: [3] }))
    sock.reply(resp({ ...B, screenId: 2, data: [4] }))
    table.onCopy()
    table.toggleRow(B)
    sock.sent = []
    monitorsAnswer(delayMs, { '10.0.0.1': 61, '10.0.0.2': 72 })

    const pasting = table.onPaste()
    expect(table.pasting).toBe(true)
    await vi.advanceTimersByTimeAsync(30_000)
    await pasting
    expect(table.pasting).toBe(false)
    expect(table.pastePercent).toEqual({ '10.0.0.1': 100, '10.0.0.2': 100 })
    expect(sock.requests.map((r) => `${r.cmd}@${r.ip === A.ip ? 'A' : 'B'}${r.screenId}`)).toEqual([
      'read@A1', 'read@A2',
      ...(delayMs > 2000 ? ['read@A1'] : []),
      'read@B1', 'picture@B1', 'marker@B1', 'funcs@B1', 'source@B1', 'audio@B1', 'umd@B1',
      ...(delayMs > 2000 ? ['read@A2'] : []),
      'read@B2', 'picture@B2', 'marker@B2', 'funcs@B2', 'source@B2', 'audio@B2', 'umd@B2',
    ])
    // Written from the answers: the source's 61 over the target's 72.
    expect(sock.requests.find((r) => r.cmd === 'marker')!.data).toEqual([1, 61, 72])
    expect(table.copyFlag).toBe(true)
  })

  it('asked for while the source is still being opened, waits for its opening reads and pastes every screen it has', async () => {
    monitorsAnswer(10, {})
    table.view(A)
    // Screens 1 and 2 have answered; the opening asks for the other six still.
    await vi.advanceTimersByTimeAsync(600)
    expect(data.CurrentScreenList).toEqual([1, 2])
    table.onCopy()
    table.toggleRow(B)
    const pasting = table.onPaste()
    await vi.advanceTimersByTimeAsync(30_000)
    await pasting
    const screensWritten = new Set(sock.requests.filter((r) => r.cmd === 'picture' && r.ip === B.ip).map((r) => r.screenId))
    expect([...screensWritten].sort((a, b) => (a as number) - (b as number))).toEqual([1, 2, 4, 8, 16, 32, 64, 128])
  })

  it('a dropped connection ends the paste and clears pasting', async () => {
    data.CurrentDevice = A
    sock.reply(resp({ ...A, screenId: 1 }))
    table.onCopy()
    table.toggleRow(B)
    const pasting = table.onPaste()
    await vi.advanceTimersByTimeAsync(250)
    sock.serverClose()
    await vi.advanceTimersByTimeAsync(5000)
    await pasting
    expect(table.pasting).toBe(false)
  })
  /** Source A with screens 1 and 2 read, B selected as the target; both
   * answer their reads unless `targetAnswers` is false. */
  function readyToPaste({ targetAnswers = true } = {}) {
    data.CurrentDevice = A
    for (const screenId of [1, 2]) sock.reply(resp({ ...A, screenId, data: [40 + screenId] }))
    for (const screenId of [1, 2]) sock.reply(resp({ ...B, screenId }))
    table.onCopy()
    table.toggleRow(B)
    sock.sent = []
    monitorsAnswer(10, {}, targetAnswers ? [] : [B.ip])
  }

  it.each([
    { name: 'a reset', end: () => data.$reset() },
    { name: 'a lost connection', end: () => sock.serverClose() },
    { name: 'leaving copy mode', end: () => table.onCopy() },
  ])('$name stops the paste before its next request', async ({ end }) => {
    readyToPaste()
    const pasting = table.onPaste()
    // Past the source reads and into the writes of the first target screen.
    for (let t = 0; t < 5000 && !sock.requests.some((r) => r.cmd === 'picture'); t += 10) await vi.advanceTimersByTimeAsync(10)
    expect(sock.requests.some((r) => r.cmd === 'picture')).toBe(true)
    end()
    const sent = sock.sent.length
    await vi.advanceTimersByTimeAsync(20_000)
    await pasting
    expect(sock.sent).toHaveLength(sent)
    expect(table.pasting).toBe(false)
  })

  it('a reset while pasting leaves no write built from an empty record', async () => {
    readyToPaste()
    sock.answer = null
    const pasting = table.onPaste()
    // While the paste waits for the answer to its first source read.
    await vi.advanceTimersByTimeAsync(500)
    data.$reset()
    // The reads asked before the reset are answered after it.
    for (const screenId of [1, 2]) sock.reply(resp({ ...A, screenId }))
    await vi.advanceTimersByTimeAsync(20_000)
    await pasting
    expect(sock.requests.filter((r) => r.cmd !== 'read')).toEqual([])
  })

  it('a target screen that does not answer its read stops the paste with a message and nothing written', async () => {
    const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
    readyToPaste({ targetAnswers: false })
    const pasting = table.onPaste()
    await vi.advanceTimersByTimeAsync(20_000)
    await pasting
    expect(sock.requests.filter((r) => r.cmd !== 'read')).toEqual([])
    expect(error).toHaveBeenCalledWith('Paste stopped: no settings read from 10.0.0.2 / Screen 1', 'operation', 6000)
    expect(table.pasting).toBe(false)
  })

  describe('onto many targets', () => {
    const D = { deviceId: 4, deviceCode: 2, ip: '10.0.0.4' }
    const E = { deviceId: 5, deviceCode: 2, ip: '10.0.0.5' }

    /** Source A (screen 1) onto B, D and E, which answer unless deaf. */
    function threeTargets(deaf: string[]) {
      for (const d of [D, E]) sock.reply(resp({ cmd: 'search', ...d, screenId: 0 }))
      data.CurrentDevice = A
      sock.reply(resp({ ...A, screenId: 1, data: [40] }))
      table.onCopy()
      for (const d of [B, D, E]) table.toggleRow(d)
      sock.sent = []
      sock.answer = (r) => {
        const dev = [A, B, D, E].find((d) => d.ip === r.ip)
        if (r.cmd !== 'read' || !dev || deaf.includes(dev.ip)) return undefined
        return resp({ ...dev, screenId: r.screenId as number, data: [7] })
      }
      sock.answerDelayMs = 10
    }

    it('works on the targets at once: each keeps its own order, none waits for another', async () => {
      threeTargets([])
      const pasting = table.onPaste()
      await vi.advanceTimersByTimeAsync(5000)
      await pasting
      const seq = sock.requests.map((r) => `${r.cmd}@${r.ip}`)
      for (const d of [B, D, E]) {
        expect(seq.filter((x) => x.endsWith(`@${d.ip}`))).toEqual(
          ['read', 'picture', 'marker', 'funcs', 'source', 'audio', 'umd'].map((c) => `${c}@${d.ip}`),
        )
      }
      // The second target's first write goes before the first target's last.
      expect(seq.indexOf(`picture@${D.ip}`)).toBeLessThan(seq.indexOf(`umd@${B.ip}`))
      expect(table.pastePercent).toMatchObject({ [B.ip]: 100, [D.ip]: 100, [E.ip]: 100 })
    })

    it('a silent target is named beside the ones done, marked, and holds nobody up', async () => {
      const error = vi.spyOn(notify, 'error').mockImplementation(() => {})
      threeTargets([D.ip])
      const pasting = table.onPaste()
      await vi.advanceTimersByTimeAsync(20_000)
      await pasting
      const written = new Set(sock.requests.filter((r) => r.cmd === 'umd').map((r) => r.ip))
      expect(written).toEqual(new Set([B.ip, E.ip]))
      expect(error).toHaveBeenCalledWith(
        'Paste done on 10.0.0.2, 10.0.0.5; not done on 10.0.0.4: no settings read from 10.0.0.4 / Screen 1',
        'operation',
        10_000,
      )
      expect(table.pasteFailed).toEqual([D.ip])
      expect(table.pasting).toBe(false)
    })

    it('Stop ends every target before its next request', async () => {
      threeTargets([])
      const pasting = table.onPaste()
      for (let t = 0; t < 5000 && !sock.requests.some((r) => r.cmd === 'marker'); t += 10) await vi.advanceTimersByTimeAsync(10)
      table.stopPaste()
      const sent = sock.sent.length
      await vi.advanceTimersByTimeAsync(10_000)
      await pasting
      expect(sock.sent).toHaveLength(sent)
      expect(table.pasting).toBe(false)
    })
  })

  it('does not start while a screen copy runs', async () => {
    const warning = vi.spyOn(notify, 'warning').mockImplementation(() => {})
    readyToPaste()
    const copy = useOperationStore().begin('copy')!
    await table.onPaste()
    expect(sock.sent).toEqual([])
    expect(warning).toHaveBeenCalledWith('Another copy or paste is running', 'operation')
    useOperationStore().end(copy)
  })
})
