import { computed, reactive, ref, watch } from 'vue'
import { defineStore } from 'pinia'
import { message } from 'ant-design-vue'
import { notify } from '@/composables/notify'
import { DeviceCodecs, type Settings } from '@/devices'
import { t } from '@/i18n'
import type { DeviceEntry, Req, Resp, ScreenTarget } from '@/ws/cmd'
import { searchAnswered } from '@/ws/eventChannel'
import { Aborted, useOperationStore } from './operation'
import { readFPGAIdPack, readMacPack, readPack, searchPack, writeMacPack } from './packs'
import { usePortStore } from './port'
import { useWsStore } from './ws'

export type { PackTarget } from './packs'

/** A device's identity, always as text: its IP address on the LAN, its address
 * on the serial line in decimal. Table row keys, selections, labels and the
 * settings records all use this one form. */
export type Identity = string

const HEARTBEAT_OFFLINE = 5
/** A read not answered within this time is taken as lost. */
export const READ_EXPIRY_MS = 10_000
/** A read of the current screen unanswered this long means the screen must be read afresh. */
export const READ_MISSED_MS = 5000
/** The oldest read a write may take the monitor's own values from. */
export const FRESH_MS = 2000
/** How long a long operation waits for the answer to a read it sent. */
export const READ_ANSWER_MS = 3000

/** Requests that change nothing on a device. */
const NOT_WRITES = new Set(['read', 'search', 'read_mac', 'fpga_id'])

/** One read sent and not yet answered: its place in the order of sends and edits. */
interface Outstanding {
  seq: number
  at: number
}

/**
 * What the page knows of one screen of one device of one code. `state` is what
 * the panel shows and edits: the newest read reply (`base`) with the operator's
 * changes on top. Where `state` and `base` differ, the operator changed the
 * field and the monitor has not yet answered a read sent after that change.
 */
interface ScreenRecord {
  state: Settings
  /** The fields of the newest reply taken, as the monitor sent them. */
  base: Settings | null
  /** The read whose answer filled `base` (0: none known), and when it landed. */
  readSeq: number
  readAt: number
  /** A reply counts only when it answers a read sent after this mark. */
  mark: number
  /** The latest write sent to this screen. */
  lastWrite: number
  /** Field path -> the write that carried the operator's change of it. */
  edits: Map<string, number>
  /** The newest reply that came while the operator held a control of this screen. */
  held: { fields: Settings; seq: number; at: number } | null
  /** Writes waiting for a fresh read, with the operator's changes at the time. */
  pending: { cmds: Map<string, Settings | undefined>; changes: Map<string, unknown> } | null
}

/** The fields where the panel's state differs from the newest reply taken. */
function changedPaths(rec: ScreenRecord): string[] {
  const base = rec.base
  if (!base) return []
  return pathsOf(rec.state, base).filter((path) => !same(getPath(rec.state, path), getPath(base, path)))
}

const screenKey = (id: Identity, screenId: number) => `${id}#${screenId}`
const recordKey = (id: Identity, code: number, screenId: number) => `${id}#${code}#${screenId}`

/** Every element of a command's data list is a byte; one the codec left out goes as 0. */
function withZeros(data: ReadonlyArray<unknown>): number[] {
  return Array.from(data, (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0))
}

function present<T>(v: T | null | undefined): v is T {
  return v !== undefined && v !== null
}

function isMap(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v)
}

function same(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => same(v, b[i]))
  if (isMap(a) && isMap(b)) {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)])
    return [...keys].every((k) => same(a[k], b[k]))
  }
  return false
}

function copyOf<T>(v: T): T {
  if (Array.isArray(v)) return v.map(copyOf) as T
  if (isMap(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, copyOf(x)])) as T
  return v
}

/** The paths of a record's fields: a top-level name, or `map\u0000key` for one key of a map field. */
function pathsOf(...records: Settings[]): string[] {
  const out = new Set<string>()
  for (const r of records) {
    for (const [k, v] of Object.entries(r)) {
      if (isMap(v)) for (const sub of Object.keys(v)) out.add(`${k}\u0000${sub}`)
      else out.add(k)
    }
  }
  return [...out]
}

function getPath(r: Settings | null, path: string): unknown {
  if (!r) return undefined
  const [k, sub] = path.split('\u0000')
  return sub === undefined ? r[k] : isMap(r[k]) ? r[k][sub] : undefined
}

function setPath(r: Settings, path: string, v: unknown) {
  const [k, sub] = path.split('\u0000')
  if (sub === undefined) {
    if (v === undefined) delete r[k]
    else r[k] = copyOf(v)
    return
  }
  if (!isMap(r[k])) r[k] = {}
  if (v === undefined) delete r[k][sub]
  else r[k][sub] = copyOf(v)
}

/**
 * The devices found, the selected device and screen, one settings record per
 * device identity, device code and screen, and every request the application
 * sends.
 *
 * A record knows which read filled it and when. Opening a device, picking a
 * screen and a lost heartbeat answer mark it: until a reply to a read sent
 * after the mark lands, nothing is written from it (`isFilled` is false and
 * the panel shows that it is reading). A write is built from the newest reply
 * plus the fields the operator changed since; when that reply is older than
 * `FRESH_MS`, the screen is read first and the write goes when the answer
 * lands, so a change made on the monitor meanwhile is not written back over.
 */
export const useDataCacheStore = defineStore('data_cache', () => {
  const DeviceList = ref<DeviceEntry[]>([])
  const CurrentDevice = ref<Partial<DeviceEntry>>({})
  const CurrentScreenId = ref<number | null>(null)

  // Not observed itself: a record is created once and then only its fields
  // change; `version` tells the views when a record's freshness changed, and
  // only then: a page left alone takes a reply a second, and a reply that
  // changes nothing must wake no view.
  const records = new Map<string, ScreenRecord>()
  const version = ref(0)
  const screensSeen = ref<Record<string, number[]>>({})
  // Periodic reads without answer, per device. The count goes up and back to
  // 0 every second, so it is not observed; `lost` holds the devices at or
  // past the offline bound and changes only when one crosses it.
  const heartbeats = new Map<Identity, number>()
  const lost = ref<Record<Identity, true>>({})
  // identity -> the mark of its latest opening: records read before it do not count.
  const opened = new Map<Identity, number>()

  // The order of what was sent: every read, every write and every mark takes
  // the next number. Replies carry no request number; a device answers its
  // reads in order, so a read reply answers the oldest read outstanding for
  // its device and screen.
  let seq = 0
  const outstanding = new Map<string, Outstanding[]>()
  // Reads given up as lost, per device screen: a reply may still answer one.
  const expired = new Map<string, number>()
  // True while the operator holds a control of the current screen (a slider
  // being dragged, a text or number box being edited).
  const holding = ref(false)
  // Set while the store itself picks the first screen of a device being opened.
  let choosing = false

  /** A device's identity: its IP address on the LAN, its address on the serial line. */
  function GetUUID(entry: { deviceId?: number; ip?: string }): Identity | undefined {
    const id = usePortStore().portMode === 'rs422' ? entry.deviceId : entry.ip
    return present(id) ? String(id) : undefined
  }

  const CurrentUUID = computed(() =>
    Object.keys(CurrentDevice.value).length ? GetUUID(CurrentDevice.value) : undefined,
  )

  const CurrentScreenList = computed(() => {
    const id = CurrentUUID.value
    return present(id) ? [...(screensSeen.value[id] ?? [])].sort((a, b) => a - b) : []
  })

  function recordOf(deviceCode: number, id: Identity, screenId: number): ScreenRecord {
    const key = recordKey(id, deviceCode, screenId)
    let rec = records.get(key)
    if (!rec) {
      rec = {
        state: reactive(DeviceCodecs[deviceCode]?.setting() ?? {}),
        base: null,
        readSeq: 0,
        readAt: 0,
        mark: 0,
        lastWrite: 0,
        edits: new Map(),
        held: null,
        pending: null,
      }
      records.set(key, rec)
    }
    return rec
  }

  function findRecord(x: { deviceCode?: number; deviceId?: number; ip?: string; screenId?: number | null }): ScreenRecord | undefined {
    const id = GetUUID(x)
    if (!present(x.deviceCode) || !present(id) || !present(x.screenId)) return undefined
    return records.get(recordKey(id, x.deviceCode, x.screenId))
  }

  /** The settings state of one device screen, created on first use; a throw-away
   * empty object while any of the three is unknown. */
  function stateOf(deviceCode: number | undefined, id: Identity | undefined, screenId: number | null | undefined): Settings {
    if (!present(deviceCode) || !present(id) || !present(screenId)) return {}
    return recordOf(deviceCode, id, screenId).state
  }

  const Sett = computed(() => stateOf(CurrentDevice.value.deviceCode, CurrentUUID.value, CurrentScreenId.value))

  const offline = computed(() => {
    const id = CurrentUUID.value
    return present(id) && !!lost.value[id]
  })

  function notAdapted() {
    message.warning({ content: t('Not yet adapted'), key: 'adapted', duration: 4 })
  }

  function ready(rec: ScreenRecord, id: Identity): boolean {
    return rec.readSeq > Math.max(rec.mark, opened.get(id) ?? 0)
  }

  function setHeartbeats(id: Identity, count: number) {
    heartbeats.set(id, count)
    const off = count >= HEARTBEAT_OFFLINE
    if (off === !!lost.value[id]) return
    if (off) lost.value[id] = true
    else delete lost.value[id]
  }

  /** Whether a reply to a read sent after the screen's latest mark (its
   * device's opening, its picking, a lost answer) has filled this record. */
  function isFilled(x: { deviceCode?: number; deviceId?: number; ip?: string; screenId?: number | null }): boolean {
    const rec = findRecord(x)
    return !!rec && ready(rec, GetUUID(x)!)
  }

  /** Whether the current screen's record may be written from; false while it is being read afresh. */
  const CurrentReady = computed(() => {
    void version.value
    return isFilled({ ...CurrentDevice.value, screenId: CurrentScreenId.value })
  })

  /** Whether the record was filled by a read of this opening no older than `FRESH_MS`. */
  function isFresh(x: ScreenTarget): boolean {
    const rec = findRecord(x)
    return !!rec && ready(rec, GetUUID(x)!) && Date.now() - rec.readAt <= FRESH_MS
  }

  function currentRecord(): ScreenRecord | undefined {
    return findRecord({ ...CurrentDevice.value, screenId: CurrentScreenId.value })
  }

  /**
   * Marks a screen as needing a fresh read: what the operator changed and did
   * not send is dropped with it, and so are writes waiting for a read.
   */
  function markScreen(x: { deviceCode?: number; deviceId?: number; ip?: string; screenId?: number | null }) {
    const id = GetUUID(x)
    if (!present(x.deviceCode) || !present(id) || !present(x.screenId)) return
    const rec = recordOf(x.deviceCode, id, x.screenId)
    rec.mark = ++seq
    rec.pending = null
    if (rec.base) for (const path of pathsOf(rec.state, rec.base)) rec.edits.set(path, rec.mark)
    version.value++
  }

  /** Marks every screen of a device as needing a fresh read (it is being opened). */
  function markDevice(id: Identity) {
    const mark = ++seq
    opened.set(id, mark)
    for (const [key, rec] of records) {
      if (!key.startsWith(`${id}#`)) continue
      rec.pending = null
      if (rec.base) for (const path of pathsOf(rec.state, rec.base)) rec.edits.set(path, mark)
    }
    version.value++
  }

  // A screen picked by the operator (or by a screen copy) must be read afresh.
  watch(
    [CurrentUUID, CurrentScreenId],
    ([id, screenId], [oldId, oldScreen]) => {
      if (choosing || !present(id) || !present(screenId)) return
      if (id === oldId && screenId === oldScreen) return
      markScreen({ ...CurrentDevice.value, screenId })
    },
    { flush: 'sync' },
  )

  /** Notes a request that went out: a read waits for its answer, a write is a change. */
  function noteSent(req: Req) {
    const id = GetUUID(req)
    if (!present(id) || !present(req.screenId)) return
    if (req.cmd === 'read') {
      const key = screenKey(id, req.screenId)
      const list = outstanding.get(key) ?? []
      list.push({ seq: ++seq, at: Date.now() })
      outstanding.set(key, list)
    } else if (!NOT_WRITES.has(req.cmd)) {
      const s = ++seq
      for (const [key, rec] of records) {
        if (!key.startsWith(`${id}#`) || !key.endsWith(`#${req.screenId}`)) continue
        rec.lastWrite = s
        for (const path of changedPaths(rec)) rec.edits.set(path, s)
      }
    }
  }

  /**
   * The place in the order of sends of the read a reply answers: the oldest
   * read outstanding for its device screen. A reply that answers none of ours
   * (another page's read) shows the screen as it is now, unless reads of ours
   * expired unanswered: it may be the late answer to one of them, and gets 0.
   */
  function takeOutstanding(id: Identity, screenId: number): { seq: number; ours: boolean } {
    const key = screenKey(id, screenId)
    const list = outstanding.get(key) ?? []
    const now = Date.now()
    while (list.length && now - list[0].at > READ_EXPIRY_MS) {
      list.shift()
      expired.set(key, (expired.get(key) ?? 0) + 1)
    }
    const answered = list.shift()
    if (!list.length) outstanding.delete(key)
    if (answered) return { seq: answered.seq, ours: true }
    const late = expired.get(key) ?? 0
    if (late > 0) {
      expired.set(key, late - 1)
      return { seq: 0, ours: false }
    }
    return { seq: ++seq, ours: false }
  }

  /**
   * Takes a reply's fields into a record. A field the operator changed keeps
   * the operator's value until the monitor answers a read sent after the write
   * that carried it; every other field takes the monitor's value.
   */
  function merge(rec: ScreenRecord, id: Identity, fields: Settings, answered: number, at: number) {
    const wasReady = ready(rec, id)
    const old = rec.base
    for (const path of pathsOf(fields, old ?? {})) {
      const mine = getPath(rec.state, path)
      const changed = !!old && !same(mine, getPath(old, path))
      const edit = rec.edits.get(path)
      if (changed && !(edit !== undefined && answered > edit)) continue
      rec.edits.delete(path)
      if (!same(mine, getPath(fields, path))) setPath(rec.state, path, getPath(fields, path))
    }
    rec.base = copyOf(fields)
    if (answered > 0) {
      rec.readSeq = answered
      rec.readAt = at
    }
    if (ready(rec, id) !== wasReady) version.value++
    const waiters = readWaiters.get(rec)
    if (waiters) for (const look of [...waiters]) look()
  }

  /**
   * The operator starts or stops holding a control of the current screen.
   * While held, replies for that screen wait; letting go takes the newest of
   * them, the operator's changes kept, and counts as a change for the reads
   * sent before it.
   */
  function setHolding(on: boolean) {
    if (holding.value === on) return
    holding.value = on
    const rec = currentRecord()
    const id = CurrentUUID.value
    if (on || !rec || !present(id)) return
    const held = rec.held
    rec.held = null
    const s = ++seq
    for (const path of changedPaths(rec)) rec.edits.set(path, s)
    if (held) merge(rec, id, held.fields, held.seq, held.at)
  }

  /** The device at a listed identity answered with another device code. */
  function changedType(entry: DeviceEntry, deviceCode: number) {
    const id = GetUUID(entry)!
    const updated = { ...entry, deviceCode }
    DeviceList.value = DeviceList.value.map((d) => (GetUUID(d) === id ? updated : d))
    notify.warning(t('The monitor at {address} changed type: it is opened again', { address: id }), `type-${id}`, 6000)
    if (CurrentUUID.value !== id) return
    CurrentDevice.value = updated
    reopen?.(updated)
  }
  // Installed by the device table, which owns the opening reads.
  let reopen: ((row: DeviceEntry) => void) | null = null
  function setReopen(f: ((row: DeviceEntry) => void) | null) {
    reopen = f
  }

  /** False, with the entry updated, when a listed identity answers with another code. */
  function sameType(id: Identity | undefined, deviceCode: number): boolean {
    const listed = DeviceList.value.find((d) => GetUUID(d) === id)
    if (!listed || listed.deviceCode === deviceCode) return true
    changedType(listed, deviceCode)
    return false
  }

  /** Merges one successful reply into the device state. */
  function update(resp: Resp) {
    const id = GetUUID(resp)
    const { deviceId, deviceCode, ip, screenId } = resp
    const data = resp.data ?? []
    switch (resp.cmd) {
      case 'search': {
        if (present(id)) searchAnswered.emit(id)
        if (DeviceList.value.some((d) => GetUUID(d) === id)) {
          sameType(id, deviceCode)
          return
        }
        DeviceList.value.push({ deviceId, deviceCode, ip })
        return
      }
      case 'read': {
        const codec = DeviceCodecs[deviceCode]
        if (!codec) return notAdapted()
        if (!present(id) || !present(screenId)) return
        const answered = takeOutstanding(id, screenId)
        setHeartbeats(id, 0)
        if (!sameType(id, deviceCode)) return
        if (!codec.replyFits(data.length)) {
          console.warn(`read reply of ${data.length} values from ${id} screen ${screenId} does not fit device code ${deviceCode}; ignored`)
          return
        }
        const fields: Settings = {}
        codec.read(fields, data)
        const rec = recordOf(deviceCode, id, screenId)
        const now = Date.now()
        const seqOf = answered.seq
        // A reply that answers no read of ours, or a read sent before the
        // latest write to the screen, may show the screen as it was before it.
        if (rec.lastWrite > 0 && (!answered.ours || seqOf < rec.lastWrite)) {
          // Nothing to take.
        } else if (holding.value && rec === currentRecord()) {
          rec.held = { fields, seq: seqOf, at: now }
        } else {
          merge(rec, id, fields, seqOf, now)
          flushPending(rec, id, screenId, deviceCode)
        }
        const seen = (screensSeen.value[id] ??= [])
        if (!seen.includes(screenId)) seen.push(screenId)
        // Only the device being opened chooses its first screen, and only one
        // read in this opening.
        if (CurrentScreenId.value === null && id === CurrentUUID.value && ready(rec, id)) {
          choosing = true
          CurrentScreenId.value = screenId
          choosing = false
        }
        return
      }
      case 'read_mac':
      case 'write_mac': {
        if (!DeviceCodecs[deviceCode]) return notAdapted()
        // The address is the device's, not one screen's: these requests carry no
        // screen, so the device answers on screen 0 or any screen it likes. Every
        // screen held for the device gets the value, so each one shows it.
        stateOf(deviceCode, id, screenId).MAC = data
        if (present(id)) for (const [key, rec] of records) if (key.startsWith(`${id}#`)) rec.state.MAC = [...data]
        return
      }
      default:
        // The answer to a write: the oldest write of that command waiting for one goes on.
        if (present(id) && present(screenId)) answerWaiters.get(`${screenKey(id, screenId)}#${resp.cmd}`)?.shift()?.()
        return
    }
  }

  /** The write of one command of a record, with `extra` values for this write alone. */
  function buildWrite(rec: ScreenRecord, dev: Partial<DeviceEntry>, screenId: number, cmd: string, extra?: Settings): Req | undefined {
    const codec = present(dev.deviceCode) ? DeviceCodecs[dev.deviceCode] : undefined
    if (!codec) return undefined
    // Momentary fields go as 0 unless this write carries them.
    const overlay: Settings = Object.fromEntries((codec.momentary ?? []).map((f) => [f, 0]))
    Object.assign(overlay, extra)
    const from: Settings = Object.keys(overlay).length ? Object.assign(Object.create(rec.state), overlay) : rec.state
    const data = withZeros(codec.write(from, cmd))
    return { cmd, deviceId: dev.deviceId, deviceCode: dev.deviceCode, ip: dev.ip, screenId, data }
  }

  /** The write of one command of the current screen, built from its record;
   * undefined when the device has no codec or no read of this opening has
   * filled the screen's record. `extra` holds values for this write alone. */
  function writePack(cmd: string, extra?: Settings): Req | undefined {
    const rec = currentRecord()
    const screenId = CurrentScreenId.value
    if (!rec || !present(screenId) || !CurrentReady.value) return undefined
    return buildWrite(rec, CurrentDevice.value, screenId, cmd, extra)
  }

  /**
   * Sends the write of `cmd` for the current screen: at once when its record
   * is fresh, else after a read whose answer lands, built from that answer
   * plus what the operator changed. Nothing while the screen is being read
   * afresh after a mark.
   */
  function requestWrite(cmd: string, extra: Settings | undefined, send: (req: Req) => boolean) {
    const rec = currentRecord()
    const screenId = CurrentScreenId.value
    const dev = { ...CurrentDevice.value }
    if (!rec || !present(screenId) || !CurrentReady.value) return
    if (Date.now() - rec.readAt <= FRESH_MS && !rec.pending) {
      const req = buildWrite(rec, dev, screenId, cmd, extra)
      if (req) send(req)
      return
    }
    // The operator's changes: fields that differ from the newest read, and
    // fields written since it (one set back to the value read is still a
    // change: the monitor holds the written value now).
    const changes = new Map<string, unknown>()
    for (const path of changedPaths(rec)) changes.set(path, copyOf(getPath(rec.state, path)))
    for (const path of rec.edits.keys()) if (!changes.has(path)) changes.set(path, copyOf(getPath(rec.state, path)))
    const waiting = rec.pending ?? { cmds: new Map(), changes: new Map() }
    waiting.cmds.delete(cmd)
    waiting.cmds.set(cmd, extra)
    for (const [path, v] of changes) waiting.changes.set(path, v)
    const first = !rec.pending
    rec.pending = waiting
    pendingSend = send
    if (first) send(readPack({ deviceId: dev.deviceId, ip: dev.ip, screenId }))
  }
  // How the writes waiting for a read go out once it is answered.
  let pendingSend: (req: Req) => boolean = (req) => useWsStore().send(req)

  /** Sends the writes that waited for this record's fresh read. */
  function flushPending(rec: ScreenRecord, id: Identity, screenId: number, deviceCode: number) {
    const waiting = rec.pending
    if (!waiting || !ready(rec, id) || Date.now() - rec.readAt > FRESH_MS) return
    rec.pending = null
    for (const [path, v] of waiting.changes) setPath(rec.state, path, v)
    const dev = CurrentUUID.value === id && CurrentDevice.value.deviceCode === deviceCode ? CurrentDevice.value : DeviceList.value.find((d) => GetUUID(d) === id)
    if (!dev) return
    for (const [cmd, extra] of waiting.cmds) {
      const req = buildWrite(rec, dev, screenId, cmd, extra)
      if (req) pendingSend(req)
    }
  }

  // The waits of `readAndWait`, by record: each looks whether the read it
  // waits for has filled the record, whenever a reply was taken into it.
  const readWaiters = new Map<ScreenRecord, Set<() => void>>()

  /**
   * Sends a read of a device screen and waits for its answer; false when none
   * came within `timeoutMs`. Rejects with `Aborted` when the signal ends.
   * Settles as the answer is taken: a hundred monitors read at once must not
   * each wait out a polling step.
   */
  async function readAndWait(target: ScreenTarget, signal: AbortSignal, timeoutMs = READ_ANSWER_MS): Promise<boolean> {
    if (signal.aborted) throw new Aborted()
    const id = GetUUID(target)
    if (!present(id)) return false
    const key = screenKey(id, target.screenId)
    // Reads of ours still unanswered long after they went: the monitor was
    // away or lost them. It answers in order, so its answer to this read
    // would be taken for theirs and leave this one waiting for good.
    const sentAt = Date.now()
    const lost = (outstanding.get(key) ?? []).filter((o) => sentAt - o.at >= READ_ANSWER_MS).length
    if (!useWsStore().send(readPack(target))) return false
    const mine = outstanding.get(key)?.at(-1)?.seq ?? seq
    const rec = recordOf(target.deviceCode, id, target.screenId)
    return new Promise<boolean>((resolve, reject) => {
      const waiters = readWaiters.get(rec) ?? new Set<() => void>()
      readWaiters.set(rec, waiters)
      const finish = (settle: () => void) => {
        clearTimeout(timer)
        signal.removeEventListener('abort', stop)
        waiters.delete(look)
        if (!waiters.size && readWaiters.get(rec) === waiters) readWaiters.delete(rec)
        settle()
      }
      const settled = () => rec.readSeq >= mine && ready(rec, id)
      let askedAgain = 0
      const look = () => {
        if (settled()) return finish(() => resolve(true))
        // An answer went to one of those lost reads: ask once more for each.
        // The answer to the new read then comes in this one's place; it is
        // newer, never older, than what this read asked for.
        if (rec.readSeq < mine && askedAgain < lost) {
          askedAgain++
          useWsStore().send(readPack(target))
        }
      }
      const stop = () => finish(() => reject(new Aborted()))
      const timer = setTimeout(() => finish(() => resolve(false)), timeoutMs)
      signal.addEventListener('abort', stop, { once: true })
      waiters.add(look)
      if (settled()) finish(() => resolve(true))
    })
  }

  // Writes waiting for the device's answer, by device screen and command.
  const answerWaiters = new Map<string, Array<() => void>>()

  /**
   * Waits for the device's answer to the write of `cmd` just sent to the
   * screen, at most `timeoutMs`: true when it came, false when the time ran
   * out first. Rejects with `Aborted` when the signal ends.
   */
  function writeAnswered(target: ScreenTarget, cmd: string, signal: AbortSignal, timeoutMs: number): Promise<boolean> {
    const key = `${screenKey(GetUUID(target) ?? '', target.screenId)}#${cmd}`
    return new Promise<boolean>((resolve, reject) => {
      if (signal.aborted) return reject(new Aborted())
      const list = answerWaiters.get(key) ?? []
      answerWaiters.set(key, list)
      const done = () => {
        clearTimeout(timer)
        signal.removeEventListener('abort', stop)
        const i = list.indexOf(answer)
        if (i >= 0) list.splice(i, 1)
        if (!list.length && answerWaiters.get(key) === list) answerWaiters.delete(key)
      }
      const answer = () => {
        done()
        resolve(true)
      }
      const stop = () => {
        done()
        reject(new Aborted())
      }
      const timer = setTimeout(() => {
        done()
        resolve(false)
      }, timeoutMs)
      signal.addEventListener('abort', stop, { once: true })
      list.push(answer)
    })
  }

  /** True at once when the record is fresh, else as `readAndWait`. */
  async function ensureFresh(target: ScreenTarget, signal: AbortSignal): Promise<boolean> {
    if (isFresh(target)) return true
    return readAndWait(target, signal)
  }

  /** The requests that paste every setting of one device screen onto another, in
   * sending order; undefined when the source has no codec or when a read of
   * this opening has not filled the record of the source or of the target. */
  function copyPack(source: ScreenTarget, target: ScreenTarget): Req[] | undefined {
    if (!DeviceCodecs[source.deviceCode] || !isFilled(source)) return undefined
    return recordPack(stateOf(source.deviceCode, GetUUID(source), source.screenId), target)
  }

  /** How many the latest read that filled the record of this device screen was (0: none). */
  function readsOf(x: ScreenTarget): number {
    return findRecord(x)?.readSeq ?? 0
  }

  /** The requests that write `record` (a preset's record, of the target's
   * device code) onto a device screen through the code's copy list, as a
   * paste would; undefined when the code has no codec or no read has filled
   * the target's record. */
  function recordPack(record: Settings, target: ScreenTarget): Req[] | undefined {
    const codec = DeviceCodecs[target.deviceCode]
    if (!codec || !isFilled(target)) return undefined
    const onto = stateOf(target.deviceCode, GetUUID(target), target.screenId)
    return codec.cmds.map((cmd) => ({
      cmd,
      deviceId: target.deviceId,
      deviceCode: target.deviceCode,
      ip: target.ip,
      screenId: target.screenId,
      data: withZeros(codec.getCopyData(cmd, record, onto)),
    }))
  }

  /** One more periodic read without answer; gives the new count. A read of
   * the current screen left unanswered too long marks it for a fresh read. */
  function CountHeartBeat(id: Identity): number {
    const count = (heartbeats.get(id) ?? 0) + 1
    setHeartbeats(id, count)
    const screenId = CurrentScreenId.value
    if (id === CurrentUUID.value && present(screenId)) {
      const oldest = outstanding.get(screenKey(id, screenId))?.[0]
      if (oldest && Date.now() - oldest.at >= READ_MISSED_MS) markScreen({ ...CurrentDevice.value, screenId })
    }
    return count
  }

  /** Forgets every device and ends every loop that works with them. */
  function $reset() {
    useOperationStore().abortAll()
    records.clear()
    opened.clear()
    outstanding.clear()
    expired.clear()
    holding.value = false
    version.value++
    DeviceList.value = []
    screensSeen.value = {}
    heartbeats.clear()
    lost.value = {}
    CurrentDevice.value = {}
    CurrentScreenId.value = null
  }

  // Every reply, every request sent and the end of every connection pass through here.
  useWsStore().attach({ reply: update, sent: noteSent, closed: $reset })

  return {
    DeviceList,
    CurrentDevice,
    CurrentUUID,
    CurrentScreenId,
    CurrentScreenList,
    CurrentReady,
    Sett,
    offline,
    holding,
    update,
    stateOf,
    isFilled,
    isFresh,
    noteSent,
    setHolding,
    markDevice,
    setReopen,
    GetUUID,
    CountHeartBeat,
    searchPack,
    readPack,
    readMacPack,
    writeMacPack,
    readFPGAIdPack,
    writePack,
    requestWrite,
    readAndWait,
    writeAnswered,
    ensureFresh,
    copyPack,
    readsOf,
    recordPack,
    $reset,
  }
})
