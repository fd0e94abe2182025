import { computed, reactive, ref } from 'vue'
import { defineStore } from 'pinia'
import { message } from 'ant-design-vue'
import { DeviceCodecs, type Settings } from '@/devices'
import { t } from '@/i18n'
import type { DeviceEntry, Req, Resp, ScreenTarget } from '@/ws/cmd'
import { usePortStore } from './port'

export type Identity = string | number

/** Anything that names a device and maybe a screen; absent members stay out of requests. */
export interface PackTarget {
  deviceId?: number
  ip?: string
  screenId?: number | null
}

const HEARTBEAT_OFFLINE = 5

/** Every element of a command's data list is a byte; one the codec left out goes as 0. */
function withZeros(data: ReadonlyArray<unknown>): number[] {
  return Array.from(data, (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0))
}

function present<T>(v: T | null | undefined): v is T {
  return v !== undefined && v !== null
}

function addressed(cmd: string, x: PackTarget): Req {
  const req: Req = { cmd }
  if (present(x.deviceId)) req.deviceId = x.deviceId
  if (present(x.ip)) req.ip = x.ip
  if (present(x.screenId)) req.screenId = x.screenId
  return req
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

  /** A device's identity: its IP address on the LAN, its address on the serial line. */
  function GetUUID(entry: { deviceId?: number; ip?: string }): Identity | undefined {
    return usePortStore().portMode === 'rs422' ? entry.deviceId : entry.ip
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

  /** Merges one successful reply into the device state. */
  function update(resp: Resp) {
    const id = GetUUID(resp)
    const { deviceId, deviceCode, ip, screenId } = resp
    const data = resp.data ?? []
    switch (resp.cmd) {
      case 'search': {
        if (DeviceList.value.some((d) => GetUUID(d) === id)) return
        DeviceList.value.push({ deviceId, deviceCode, ip })
        return
      }
      case 'read': {
        const codec = DeviceCodecs[deviceCode]
        if (!codec) return notAdapted()
        codec.read(stateOf(deviceCode, id, screenId), data)
        if (!present(id)) return
        heartbeats.value[id] = 0
        const seen = (screensSeen.value[id] ??= [])
        if (!seen.includes(screenId)) seen.push(screenId)
        if (CurrentScreenId.value === null) CurrentScreenId.value = screenId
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

  const searchPack = (x: PackTarget) => addressed('search', x)
  const readPack = (x: PackTarget) => addressed('read', x)
  const readMacPack = (x: PackTarget) => addressed('read_mac', x)
  const writeMacPack = (x: PackTarget, bytes: number[]) => ({ ...addressed('write_mac', x), data: bytes })
  const readFPGAIdPack = (x: PackTarget) => addressed('fpga_id', x)

  /** The write of one command of the current screen, rebuilt whole from `Sett`;
   * undefined when the device has no codec. */
  function writePack(cmd: string): Req | undefined {
    const dev = CurrentDevice.value
    const codec = present(dev.deviceCode) ? DeviceCodecs[dev.deviceCode] : undefined
    if (!codec) return undefined
    const data = withZeros(codec.write(stateOf(dev.deviceCode, CurrentUUID.value, CurrentScreenId.value), cmd))
    const req: Req = { cmd, deviceId: dev.deviceId, deviceCode: dev.deviceCode, ip: dev.ip }
    if (present(CurrentScreenId.value)) req.screenId = CurrentScreenId.value
    req.data = data
    return req
  }

  /** The requests that paste every setting of one device screen onto another, in
   * sending order; undefined when the source has no codec. */
  function copyPack(source: ScreenTarget, target: ScreenTarget): Req[] | undefined {
    const codec = DeviceCodecs[source.deviceCode]
    if (!codec) return undefined
    const from = stateOf(source.deviceCode, GetUUID(source), source.screenId)
    const onto = stateOf(target.deviceCode, GetUUID(target), target.screenId)
    return codec.cmds.map((cmd) => ({
      cmd,
      deviceId: target.deviceId,
      deviceCode: target.deviceCode,
      ip: target.ip,
      screenId: target.screenId,
      data: withZeros(codec.getCopyData(cmd, from, onto)),
    }))
  }

  /** One more periodic read without answer; gives the new count. */
  function CountHeartBeat(id: Identity): number {
    const count = (heartbeats.value[id] ?? 0) + 1
    heartbeats.value[id] = count
    return count
  }

  function $reset() {
    states.clear()
    DeviceList.value = []
    screensSeen.value = {}
    heartbeats.value = {}
    CurrentDevice.value = {}
    CurrentScreenId.value = null
  }

  return {
    DeviceList,
    CurrentDevice,
    CurrentUUID,
    CurrentScreenId,
    CurrentScreenList,
    Sett,
    offline,
    update,
    stateOf,
    GetUUID,
    CountHeartBeat,
    searchPack,
    readPack,
    readMacPack,
    writeMacPack,
    readFPGAIdPack,
    writePack,
    copyPack,
    $reset,
  }
})
