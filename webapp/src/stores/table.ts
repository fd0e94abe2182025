import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { notify } from '@/composables/notify'
import { t } from '@/i18n'
import { fleetLimit, runFleet, type FleetOutcome } from '@/lib/fleet'
import type { DeviceEntry, Req, ScreenTarget } from '@/ws/cmd'
import { ScreenNumbers, screenOrdinal } from '@/ws/cmd'
import { useDataCacheStore, type Identity } from './dataCache'
import { Aborted, check, pause, useOperationStore } from './operation'
import { readPack } from './packs'
import { usePortStore } from './port'
import { useWsStore } from './ws'

/** Pause between the reads that open a device. */
export const VIEW_STEP_MS = 500
/** The pause of a paste after each write to a device. */
export const PASTE_WRITE_STEP_MS = 100
/** The longest a paste waits on one target screen (its reads are bounded
 * apiece; this bounds what a keeper for undo may add). */
export const PASTE_TARGET_MS = 20_000

class LinkDown extends Error {}

/** A paste that cannot go on: its message names the device and screen. */
class Unread extends Error {}

/** Opening devices from the device list, and copying settings between devices. */
export const useTableStore = defineStore('table', () => {
  const operation = useOperationStore()
  const copyFlag = ref(false)
  const pasting = computed(() => operation.running === 'paste')
  const pastePercent = ref<Record<string, number>>({})
  /** The running paste's progress over all its targets, 0..100. */
  const pasteOverall = ref(0)
  /** The targets of the last paste that it could not finish, marked in the list. */
  const pasteFailed = ref<Identity[]>([])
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
    pasteFailed.value = []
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
  // The reads of the latest opening, settled once every possible screen was asked.
  let opening: Promise<void> = Promise.resolve()

  /** Opens a device: it becomes current and each of its possible screens is
   * read; what earlier openings read counts no more. A reset of the device
   * state ends the reads. `again` opens the current device anew. */
  async function view(row: DeviceEntry, again = false) {
    const data = useDataCacheStore()
    if (!again && data.GetUUID(row) === data.CurrentUUID) return
    const signal = operation.sessionSignal()
    const run = ++viewing
    data.CurrentDevice = row
    data.CurrentScreenId = null
    data.markDevice(data.GetUUID(row)!)
    const readAll = async () => {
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
    opening = readAll()
    await opening
  }

  /** The name of a device screen in messages: its identity and screen ordinal. */
  function screenName(device: DeviceEntry, screenId: number): string {
    return `${useDataCacheStore().GetUUID(device)} / ${t('Screen')} ${screenOrdinal(screenId)}`
  }


  /** Ends a running paste on every target at once. */
  function stopPaste() {
    operation.abort('paste')
  }

  /**
   * Pastes every screen of the current device onto the same screens of the
   * selected devices, many devices at once on the LAN (one at a time on a
   * serial line). Toward each target the order stays: read, keep for undo,
   * the writes `PASTE_WRITE_STEP_MS` apart. Nothing is written from
   * a settings state that no "read" reply has filled: a target that does not
   * answer is left alone and named at the end, the others go on. A reset, a
   * lost connection, Stop or leaving copy mode stops every target before its
   * next request.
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
    pasteOverall.value = 0
    pasteFailed.value = []
    try {
      // The device's screens are those that answered its opening reads: a
      // paste asked for while they are still going out waits for them, or it
      // would paste the screens seen so far and call that done.
      await opening.catch(() => {})
      check(signal)
      const screens = [...data.CurrentScreenList]
      for (let p = 0; p < screens.length; p++) {
        check(signal)
        if (!(await data.readAndWait({ ...source, screenId: screens[p] }, signal))) throw new Unread(screenName(source, screens[p]))
        pastePercent.value[sourceId] = Math.ceil(((p + 1) / screens.length) * 100)
      }
      // Targets share the source's reads: a stale screen is read once for all.
      const sourceReads = new Map<number, Promise<boolean>>()
      const freshSource = (from: ScreenTarget) => {
        if (data.isFresh(from)) return Promise.resolve(true)
        let read = sourceReads.get(from.screenId)
        if (!read) {
          read = data.readAndWait(from, signal).finally(() => sourceReads.delete(from.screenId))
          sourceReads.set(from.screenId, read)
        }
        return read
      }
      const n = screens.length
      const pasteOnto = async (target: DeviceEntry, lane: AbortSignal, report: (percent: number) => void) => {
        report(0)
        for (let v = 0; v < n; v++) {
          const screenId = screens[v]
          const from = { ...source, screenId }
          const onto = { ...target, screenId }
          // The source as the monitor has it now, the target as its own answer shows it.
          check(lane)
          if (!(await freshSource(from))) throw new Unread(screenName(source, screenId))
          if (!(await data.readAndWait(onto, lane))) throw new Unread(screenName(target, screenId))
          // The target's settings as just read, kept so the paste can be taken back.
          await operation.keepForUndo('paste', onto, true, lane)
          const packs = data.copyPack(from, onto)
          if (!packs?.length) throw new Error('no codec for the source device')
          const k = packs.length
          for (let j = 1; j <= k; j++) {
            send(packs[j - 1], lane)
            await pause(PASTE_WRITE_STEP_MS, lane)
            report(Math.ceil(((v * k + j) / (k * n)) * 100))
          }
        }
      }
      const targets = [...selectedRows.value]
      const outcome = await runFleet(
        targets.map((target) => ({ target: String(data.GetUUID(target)), run: (lane, report) => pasteOnto(target, lane, report) })),
        {
          limit: fleetLimit(usePortStore().portMode),
          signal,
          targetTimeoutMs: n * PASTE_TARGET_MS,
          onProgress: (id, percent, overall) => {
            pastePercent.value[id] = percent
            pasteOverall.value = Math.floor(overall)
          },
        },
      )
      if (!signal.aborted) reportPaste(outcome)
    } catch (e) {
      // A failed step ends the paste; what was sent stays sent.
      if (e instanceof Unread) notify.error(t('Paste stopped: no settings read from {screen}', { screen: e.message }), 'operation', 6000)
    } finally {
      operation.end(signal)
    }
  }

  /** Names the targets a paste could not finish, and which ones it did. */
  function reportPaste(outcome: FleetOutcome) {
    if (!outcome.failed.length) return
    pasteFailed.value = outcome.failed.map((f) => f.target)
    const why = outcome.failed.find((f) => f.error instanceof Unread)?.error as Unread | undefined
    const screen = why?.message ?? outcome.failed[0].target
    if (!outcome.done.length) {
      notify.error(t('Paste stopped: no settings read from {screen}', { screen }), 'operation', 6000)
      return
    }
    notify.error(
      t('Paste done on {done}; not done on {failed}: no settings read from {screen}', {
        done: outcome.done.join(', '),
        failed: pasteFailed.value.join(', '),
        screen,
      }),
      'operation',
      10_000,
    )
  }

  // A monitor that answers with another device code while open is opened anew.
  useDataCacheStore().setReopen((row) => void view(row, true))

  return {
    copyFlag,
    pasting,
    pastePercent,
    pasteFailed,
    pasteOverall,
    selectedRows,
    selectedRowKeys,
    rowSelection,
    onCopy,
    onPaste,
    stopPaste,
    view,
    leaveCopy,
    toggleRow,
  }
})
