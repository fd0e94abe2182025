import { computed, reactive, ref } from 'vue'
import { defineStore } from 'pinia'
import { message } from 'ant-design-vue'
import { DeviceCodecs, type Settings } from '@/devices'
import { t } from '@/i18n'
import type { DeviceEntry, Req, Resp, ScreenTarget } from '@/ws/cmd'
import { searchAnswered } from '@/ws/eventChannel'
import { useOperationStore } from './operation'
import { readFPGAIdPack, readMacPack, readPack, searchPack, writeMacPack } from './packs'
import { usePortStore } from './port'
import { useWsStore } from './ws'

export type { PackTarget } from './packs'

/** A device's identity, always as text: its IP address on the LAN, its address
 * on the serial line in decimal. Table row keys, selections, labels and the
 * settings states all use this one form. */
export type Identity = string

const HEARTBEAT_OFFLINE = 5
/** A read not answered within this time is taken as lost. */
export const READ_EXPIRY_MS = 10_000

/** Requests that change nothing on a device. */
const NOT_WRITES = new Set(['read', 'search', 'read_mac', 'fpga_id'])

/** One read sent and not yet answered: its place in the order of sends and edits. */
interface Outstanding {
  seq: number
  at: number
}

const keyOf = (id: Identity, screenId: number) => `${id}#${screenId}`

/** Every element of a command's data list is a byte; one the codec left out goes as 0. */
function withZeros(data: ReadonlyArray<unknown>): number[] {
  return Array.from(data, (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0))
}

function present<T>(v: T | null | undefined): v is T {
  return v !== undefined && v !== null
}

/**
 * The devices found, the selected device and screen, one settings state per
 * device identity and screen, and every request the application sends.
 */
export const useDataCacheStore = defineStore('data_cache', () => {
  const DeviceList = ref<DeviceEntry[]>([])
  const CurrentDevice = ref<Partial<DeviceEntry>>({})
  const CurrentScreenId = ref<number | null>(null)

  // identity -> screen number -> settings state. Not observed itself: a state
  // is created once and then only its fields change, and those are reactive.
  const states = new Map<Identity, Map<number, Settings>>()
  const screensSeen = ref<Record<string, number[]>>({})
  const heartbeats = ref<Record<string, number>>({})

  // States that a "read" reply has filled: only those may be written from.
  const filled = new WeakSet<Settings>()
  // How many read replies have filled each state, so that a task can wait
  // for the answer to its own read rather than take an older one.
  const readCounts = new WeakMap<Settings, number>()

  // The order of what was sent: every read and every change to a device screen
  // takes the next number. Replies carry no request number; a device answers
  // its reads in order, so a read reply answers the oldest read outstanding for
  // its device and screen.
  let seq = 0
  const outstanding = new Map<string, Outstanding[]>()
  const lastEdit = new Map<string, number>()
  // True while the operator holds a control of the current screen (a slider
  // being dragged, a text or number box being edited).
  const holding = ref(false)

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

  /** The settings state of one device screen, created on first use; a throw-away
   * empty object while any of the three is unknown. */
  function stateOf(deviceCode: number | undefined, id: Identity | undefined, screenId: number | null | undefined): Settings {
    if (!present(deviceCode) || !present(id) || !present(screenId)) return {}
    let byScreen = states.get(id)
    if (!byScreen) {
      byScreen = new Map()
      states.set(id, byScreen)
    }
    let state = byScreen.get(screenId)
    if (!state) {
      state = reactive(DeviceCodecs[deviceCode]?.setting() ?? {})
      byScreen.set(screenId, state)
    }
    return state
  }

  const Sett = computed(() => stateOf(CurrentDevice.value.deviceCode, CurrentUUID.value, CurrentScreenId.value))

  const offline = computed(() => {
    const id = CurrentUUID.value
    return present(id) && (heartbeats.value[id] ?? 0) >= HEARTBEAT_OFFLINE
  })

  function notAdapted() {
    message.warning({ content: t('Not yet adapted'), key: 'adapted', duration: 4 })
  }

  /** Whether the settings state of this device screen was filled by a "read" reply. */
  function isFilled(x: { deviceCode?: number; deviceId?: number; ip?: string; screenId?: number | null }): boolean {
    const id = GetUUID(x)
    if (!present(x.deviceCode) || !present(id) || !present(x.screenId)) return false
    const state = states.get(id)?.get(x.screenId)
    return !!state && filled.has(state)
  }

  function currentKey(): string | undefined {
    const id = CurrentUUID.value
    const screenId = CurrentScreenId.value
    return present(id) && present(screenId) ? keyOf(id, screenId) : undefined
  }

  function markEdit(key: string) {
    lastEdit.set(key, ++seq)
  }

  /** Notes a request that went out: a read waits for its answer, a write is a change. */
  function noteSent(req: Req) {
    const id = GetUUID(req)
    if (!present(id) || !present(req.screenId)) return
    const key = keyOf(id, req.screenId)
    if (req.cmd === 'read') {
      const list = outstanding.get(key) ?? []
      list.push({ seq: ++seq, at: Date.now() })
      outstanding.set(key, list)
    } else if (!NOT_WRITES.has(req.cmd)) {
      markEdit(key)
    }
  }

  /**
   * The operator starts or stops holding a control of the current screen.
   * While held, no reply changes that screen's state; letting go counts as a
   * change, so replies to reads sent before it are not taken either.
   */
  function setHolding(on: boolean) {
    if (holding.value === on) return
    holding.value = on
    const key = currentKey()
    if (!on && key) markEdit(key)
  }

  /**
   * Whether a read reply for this device screen may change its state: not while
   * the operator holds one of its controls, and not when the read it answers
   * was sent before the operator's latest change to it.
   */
  function replyIsCurrent(id: Identity, screenId: number): boolean {
    const key = keyOf(id, screenId)
    const list = outstanding.get(key) ?? []
    const now = Date.now()
    while (list.length && now - list[0].at > READ_EXPIRY_MS) list.shift()
    const answered = list.shift()
    if (!list.length) outstanding.delete(key)
    if (holding.value && key === currentKey()) return false
    const edit = lastEdit.get(key)
    if (edit === undefined) return true
    // A reply that answers no read we know of may be older than the change.
    return answered !== undefined && answered.seq > edit
  }

  /** Merges one successful reply into the device state. */
  function update(resp: Resp) {
    const id = GetUUID(resp)
    const { deviceId, deviceCode, ip, screenId } = resp
    const data = resp.data ?? []
    switch (resp.cmd) {
      case 'search': {
        if (present(id)) searchAnswered.emit(id)
        if (DeviceList.value.some((d) => GetUUID(d) === id)) return
        DeviceList.value.push({ deviceId, deviceCode, ip })
        return
      }
      case 'read': {
        const codec = DeviceCodecs[deviceCode]
        if (!codec) return notAdapted()
        if (!present(id) || !present(screenId)) return
        if (replyIsCurrent(id, screenId)) {
          const state = stateOf(deviceCode, id, screenId)
          codec.read(state, data)
          filled.add(state)
          readCounts.set(state, (readCounts.get(state) ?? 0) + 1)
        }
        heartbeats.value[id] = 0
        const seen = (screensSeen.value[id] ??= [])
        if (!seen.includes(screenId)) seen.push(screenId)
        // Only the device being opened chooses its first screen, and only one
        // whose settings are known.
        if (CurrentScreenId.value === null && id === CurrentUUID.value && isFilled({ deviceCode, deviceId, ip, screenId })) {
          CurrentScreenId.value = screenId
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
        if (present(id)) states.get(id)?.forEach((state) => (state.MAC = [...data]))
        return
      }
      default:
        return
    }
  }

  /** The write of one command of the current screen, rebuilt whole from `Sett`;
   * undefined when the device has no codec or no "read" reply has filled the
   * screen's state. */
  function writePack(cmd: string): Req | undefined {
    const dev = CurrentDevice.value
    const codec = present(dev.deviceCode) ? DeviceCodecs[dev.deviceCode] : undefined
    if (!codec) return undefined
    if (!isFilled({ ...dev, screenId: CurrentScreenId.value })) return undefined
    const data = withZeros(codec.write(stateOf(dev.deviceCode, CurrentUUID.value, CurrentScreenId.value), cmd))
    const req: Req = { cmd, deviceId: dev.deviceId, deviceCode: dev.deviceCode, ip: dev.ip }
    if (present(CurrentScreenId.value)) req.screenId = CurrentScreenId.value
    req.data = data
    return req
  }

  /** The requests that paste every setting of one device screen onto another, in
   * sending order; undefined when the source has no codec or when a "read"
   * reply has not filled the state of the source or of the target. */
  function copyPack(source: ScreenTarget, target: ScreenTarget): Req[] | undefined {
    if (!DeviceCodecs[source.deviceCode] || !isFilled(source)) return undefined
    return recordPack(stateOf(source.deviceCode, GetUUID(source), source.screenId), target)
  }

  /** How many read replies have filled the state of this device screen so far. */
  function readsOf(x: ScreenTarget): number {
    const state = states.get(GetUUID(x) ?? '')?.get(x.screenId)
    return state ? (readCounts.get(state) ?? 0) : 0
  }

  /** The requests that write `record` (a preset's record, of the target's
   * device code) onto a device screen through the code's copy list, as a
   * paste would; undefined when the code has no codec or no "read" reply has
   * filled the target's state. */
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

  /** One more periodic read without answer; gives the new count. */
  function CountHeartBeat(id: Identity): number {
    const count = (heartbeats.value[id] ?? 0) + 1
    heartbeats.value[id] = count
    return count
  }

  /** Forgets every device and ends every loop that works with them. */
  function $reset() {
    useOperationStore().abortAll()
    states.clear()
    outstanding.clear()
    lastEdit.clear()
    holding.value = false
    DeviceList.value = []
    screensSeen.value = {}
    heartbeats.value = {}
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
    Sett,
    offline,
    holding,
    update,
    stateOf,
    isFilled,
    noteSent,
    setHolding,
    GetUUID,
    CountHeartBeat,
    searchPack,
    readPack,
    readMacPack,
    writeMacPack,
    readFPGAIdPack,
    writePack,
    copyPack,
    readsOf,
    recordPack,
    $reset,
  }
})
