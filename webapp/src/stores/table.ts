import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import type { DeviceEntry, Req } from '@/ws/cmd'
import { ScreenNumbers } from '@/ws/cmd'
import { useDataCacheStore, type Identity } from './dataCache'
import { useWsStore } from './ws'

/** Pause between the reads that open a device. */
export const VIEW_STEP_MS = 500
/** Pauses of a paste: after each refresh read of the source, after the last one,
 * after the read of each target screen, and after each write. */
export const PASTE_SOURCE_STEP_MS = 100
export const PASTE_SOURCE_SETTLE_MS = 1500
export const PASTE_TARGET_READ_MS = 1000
export const PASTE_WRITE_STEP_MS = 100

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

class LinkDown extends Error {}

/** Opening devices from the device list, and copying settings between devices. */
export const useTableStore = defineStore('table', () => {
  const copyFlag = ref(false)
  const pasting = ref(false)
  const pastePercent = ref<Record<string, number>>({})
  const selectedRows = ref<DeviceEntry[]>([])
  const selectedRowKeys = ref<Identity[]>([])

  function setSelection(keys: Identity[], rows: DeviceEntry[]) {
    selectedRowKeys.value = keys
    selectedRows.value = rows
  }

  /** Only devices of the current device's code, other than itself, can receive a paste. */
  function selectable(row: DeviceEntry): boolean {
    const data = useDataCacheStore()
    return data.GetUUID(row) !== data.CurrentUUID && row.deviceCode === data.CurrentDevice.deviceCode
  }

  const rowSelection = computed(() =>
    copyFlag.value
      ? {
          selectedRowKeys: selectedRowKeys.value,
          onChange: (keys: Identity[], rows: DeviceEntry[]) => setSelection(keys, rows),
          getCheckboxProps: (row: DeviceEntry) => ({ disabled: !selectable(row) }),
        }
      : undefined,
  )

  /** In copy mode a row click toggles the row's selection. */
  function toggleRow(row: DeviceEntry) {
    if (!selectable(row)) return
    const id = useDataCacheStore().GetUUID(row)!
    if (selectedRowKeys.value.includes(id)) {
      const at = selectedRowKeys.value.indexOf(id)
      setSelection(
        selectedRowKeys.value.filter((_, i) => i !== at),
        selectedRows.value.filter((r) => useDataCacheStore().GetUUID(r) !== id),
      )
    } else {
      setSelection([...selectedRowKeys.value, id], [...selectedRows.value, row])
    }
  }

  function onCopy() {
    copyFlag.value = !copyFlag.value
    pastePercent.value = {}
    setSelection([], [])
  }

  /** Leaves copy mode (connection changes). */
  function leaveCopy() {
    if (copyFlag.value) onCopy()
  }

  function send(req: Req) {
    if (!useWsStore().send(req)) throw new LinkDown()
  }

  // Opening a device again, or another one, ends the reads of the previous opening.
  let viewing = 0

  /** Opens a device: it becomes current and each of its possible screens is read. */
  async function view(row: DeviceEntry) {
    const data = useDataCacheStore()
    if (data.GetUUID(row) === data.CurrentUUID) return
    const run = ++viewing
    data.CurrentDevice = row
    data.CurrentScreenId = null
    for (const screenId of ScreenNumbers) {
      if (run !== viewing) return
      useWsStore().send(data.readPack({ deviceId: row.deviceId, ip: row.ip, screenId }))
      await sleep(VIEW_STEP_MS)
    }
  }

  /** Pastes every screen of the current device onto the same screens of the selected devices. */
  async function onPaste() {
    const data = useDataCacheStore()
    const source = { ...data.CurrentDevice } as DeviceEntry
    const sourceId = String(data.CurrentUUID)
    pasting.value = true
    pastePercent.value = { [sourceId]: 0 }
    try {
      for (let p = 0; p < ScreenNumbers.length; p++) {
        send(data.readPack({ deviceId: source.deviceId, ip: source.ip, screenId: ScreenNumbers[p] }))
        await sleep(p === ScreenNumbers.length - 1 ? PASTE_SOURCE_SETTLE_MS : PASTE_SOURCE_STEP_MS)
        pastePercent.value[sourceId] = Math.ceil(((p + 1) / ScreenNumbers.length) * 100)
      }
      const screens = [...data.CurrentScreenList]
      const n = screens.length
      for (const target of [...selectedRows.value]) {
        const targetId = String(data.GetUUID(target))
        pastePercent.value[targetId] = 0
        for (let v = 0; v < n; v++) {
          const screenId = screens[v]
          send(data.readPack({ deviceId: target.deviceId, ip: target.ip, screenId }))
          await sleep(PASTE_TARGET_READ_MS)
          const packs = data.copyPack({ ...source, screenId }, { ...target, screenId })
          if (!packs?.length) throw new Error('no codec for the source device')
          const k = packs.length
          for (let j = 1; j <= k; j++) {
            send(packs[j - 1])
            await sleep(PASTE_WRITE_STEP_MS)
            pastePercent.value[targetId] = Math.ceil(((v * k + j) / (k * n)) * 100)
          }
        }
      }
    } catch {
      // A failed step ends the paste; what was sent stays sent.
    } finally {
      pasting.value = false
    }
  }

  return {
    copyFlag,
    pasting,
    pastePercent,
    selectedRows,
    selectedRowKeys,
    rowSelection,
    onCopy,
    onPaste,
    view,
    leaveCopy,
    toggleRow,
  }
})
