import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { notify } from '@/composables/notify'
import { t } from '@/i18n'
import type { DeviceEntry, Req } from '@/ws/cmd'
import { ScreenNumbers, screenOrdinal } from '@/ws/cmd'
import { useDataCacheStore, type Identity } from './dataCache'
import { Aborted, check, pause, useOperationStore } from './operation'
import { readPack } from './packs'
import { useWsStore } from './ws'

/** Pause between the reads that open a device. */
export const VIEW_STEP_MS = 500
/** Pauses of a paste: after each refresh read of the source, after the last one,
 * after the read of each target screen, and after each write. */
export const PASTE_SOURCE_STEP_MS = 100
export const PASTE_SOURCE_SETTLE_MS = 1500
export const PASTE_TARGET_READ_MS = 1000
export const PASTE_WRITE_STEP_MS = 100
/** How much longer a paste waits for a target screen that has not answered its read yet. */
export const PASTE_TARGET_WAIT_MS = 3000
const PASTE_POLL_MS = 100

class LinkDown extends Error {}

/** A paste that cannot go on: its message names the device and screen. */
class Unread extends Error {}

/** Opening devices from the device list, and copying settings between devices. */
export const useTableStore = defineStore('table', () => {
  const operation = useOperationStore()
  const copyFlag = ref(false)
  const pasting = computed(() => operation.running === 'paste')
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
          // The table hands back its row keys; they are identities already.
          onChange: (keys: Array<string | number>, rows: DeviceEntry[]) => setSelection(keys.map(String), rows),
          getCheckboxProps: (row: DeviceEntry) => ({ disabled: !selectable(row) }),
        }
      : undefined,
  )

  /** In copy mode a row click toggles the row's selection. */
  function toggleRow(row: DeviceEntry) {
    if (!selectable(row)) return
    const data = useDataCacheStore()
    const id = data.GetUUID(row)!
    if (selectedRowKeys.value.includes(id)) {
      setSelection(
        selectedRowKeys.value.filter((k) => k !== id),
        selectedRows.value.filter((r) => data.GetUUID(r) !== id),
      )
    } else {
      setSelection([...selectedRowKeys.value, id], [...selectedRows.value, row])
    }
  }

  function onCopy() {
    // Leaving copy mode ends a paste that is still running.
    if (copyFlag.value) operation.abort('paste')
    copyFlag.value = !copyFlag.value
    pastePercent.value = {}
    setSelection([], [])
  }

  /** Leaves copy mode (connection changes). */
  function leaveCopy() {
    if (copyFlag.value) onCopy()
  }

  /** Sends unless the signal was aborted. */
  function send(req: Req, signal: AbortSignal) {
    check(signal)
    if (!useWsStore().send(req)) throw new LinkDown()
  }

  // Opening a device again, or another one, ends the reads of the previous opening.
  let viewing = 0

  /** Opens a device: it becomes current and each of its possible screens is read.
   * A reset of the device state ends the reads. */
  async function view(row: DeviceEntry) {
    const data = useDataCacheStore()
    if (data.GetUUID(row) === data.CurrentUUID) return
    const signal = operation.sessionSignal()
    const run = ++viewing
    data.CurrentDevice = row
    data.CurrentScreenId = null
    try {
      for (const screenId of ScreenNumbers) {
        if (run !== viewing) return
        check(signal)
        useWsStore().send(readPack({ deviceId: row.deviceId, ip: row.ip, screenId }))
        await pause(VIEW_STEP_MS, signal)
      }
    } catch (e) {
      if (!(e instanceof Aborted)) throw e
    }
  }

  /** The name of a device screen in messages: its identity and screen ordinal. */
  function screenName(device: DeviceEntry, screenId: number): string {
    return `${useDataCacheStore().GetUUID(device)} / ${t('Screen')} ${screenOrdinal(screenId)}`
  }

  /**
   * Pastes every screen of the current device onto the same screens of the
   * selected devices. Nothing is written from a settings state that no "read"
   * reply has filled: the paste stops with a message instead. A reset, a lost
   * connection or leaving copy mode stops it before its next request.
   */
  async function onPaste() {
    const data = useDataCacheStore()
    const signal = operation.begin('paste')
    if (!signal) {
      notify.warning(t('Another copy or paste is running'), 'operation')
      return
    }
    const source = { ...data.CurrentDevice } as DeviceEntry
    const sourceId = String(data.CurrentUUID)
    pastePercent.value = { [sourceId]: 0 }
    try {
      for (let p = 0; p < ScreenNumbers.length; p++) {
        send(readPack({ deviceId: source.deviceId, ip: source.ip, screenId: ScreenNumbers[p] }), signal)
        await pause(p === ScreenNumbers.length - 1 ? PASTE_SOURCE_SETTLE_MS : PASTE_SOURCE_STEP_MS, signal)
        pastePercent.value[sourceId] = Math.ceil(((p + 1) / ScreenNumbers.length) * 100)
      }
      const screens = [...data.CurrentScreenList]
      const n = screens.length
      for (const target of [...selectedRows.value]) {
        const targetId = String(data.GetUUID(target))
        pastePercent.value[targetId] = 0
        for (let v = 0; v < n; v++) {
          const screenId = screens[v]
          send(readPack({ deviceId: target.deviceId, ip: target.ip, screenId }), signal)
          await pause(PASTE_TARGET_READ_MS, signal)
          const from = { ...source, screenId }
          const onto = { ...target, screenId }
          if (!data.isFilled(from)) throw new Unread(screenName(source, screenId))
          for (let waited = 0; !data.isFilled(onto); waited += PASTE_POLL_MS) {
            if (waited >= PASTE_TARGET_WAIT_MS) throw new Unread(screenName(target, screenId))
            await pause(PASTE_POLL_MS, signal)
          }
          // The target's settings as just read, kept so the paste can be taken back.
          await operation.keepForUndo('paste', onto, true, signal)
          const packs = data.copyPack(from, onto)
          if (!packs?.length) throw new Error('no codec for the source device')
          const k = packs.length
          for (let j = 1; j <= k; j++) {
            send(packs[j - 1], signal)
            await pause(PASTE_WRITE_STEP_MS, signal)
            pastePercent.value[targetId] = Math.ceil(((v * k + j) / (k * n)) * 100)
          }
        }
      }
    } catch (e) {
      // A failed step ends the paste; what was sent stays sent.
      if (e instanceof Unread) notify.error(t('Paste stopped: no settings read from {screen}', { screen: e.message }), 'operation', 6000)
    } finally {
      operation.end(signal)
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
