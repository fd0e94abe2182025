import { ref } from 'vue'
import { runFleet } from '@/lib/fleet'
import { t } from '@/i18n'
import { Aborted, check, pause, useOperationStore } from '@/stores/operation'
import type { DeviceEntry, Req, ScreenTarget } from '@/ws/cmd'
import { screenOrdinal } from '@/ws/cmd'
import { notify } from './notify'

/** Pauses of a screen copy: after each write, and how long the progress stays
 * on screen at the end. */
export const SCREEN_WRITE_STEP_MS = 100
export const SCREEN_LINGER_MS = 3000

/** Ends a copy; `say` tells the operator why, when there is something to say. */
class CopyStop extends Error {
  constructor(readonly say: () => void) {
    super('copy stopped')
  }
}

/** The parts of the device store that a screen copy uses. */
export interface ScreenCopyStore {
  CurrentDevice: Partial<DeviceEntry>
  CurrentScreenId: number | null
  isFilled(x: ScreenTarget): boolean
  copyPack(source: ScreenTarget, target: ScreenTarget): Req[] | undefined
  /** Reads a screen and waits for the answer to that read; false when none came in time. */
  readAndWait(x: ScreenTarget, signal: AbortSignal): Promise<boolean>
  /** True at once when the screen was read a moment ago, else as `readAndWait`. */
  ensureFresh(x: ScreenTarget, signal: AbortSignal): Promise<boolean>
}

/**
 * Copies all settings of one screen of the current device to other screens of
 * it. It is a long operation: it does not start while a paste or another copy
 * runs, and a reset of the device state or a lost connection stops it before
 * its next request. Each screen is written from the answers to the reads the
 * copy sent itself; a screen that does not answer in time stops the copy with
 * a message.
 */
export function useScreenCopy(store: ScreenCopyStore, send: (req: Req) => boolean) {
  const operation = useOperationStore()
  const copying = ref(false)
  const progress = ref<Record<number, number>>({})

  function unread(screenId: number) {
    notify.error(t('Copy stopped: no settings read from {screen}', { screen: `${t('Screen')} ${screenOrdinal(screenId)}` }), 'operation', 6000)
  }

  async function copyScreen(source: number, targets: number[]) {
    const signal = operation.begin('copy')
    if (!signal) {
      notify.warning(t('Another copy or paste is running'), 'operation')
      return
    }
    store.CurrentScreenId = source
    progress.value = {}
    copying.value = true
    const device = { ...store.CurrentDevice } as DeviceEntry
    let aborted = false
    try {
      check(signal)
      const from = { ...device, screenId: source }
      if (!(await store.readAndWait(from, signal))) return unread(source)
      // The screens of one monitor share its pacing: one lane, in the order given.
      const lane = String(device.ip || device.deviceId)
      const jobs = targets.map((target) => ({
        target: lane,
        run: async (own: AbortSignal) => {
          const onto = { ...device, screenId: target }
          // The source as the monitor has it now, the target as its own answer shows it.
          check(own)
          if (!(await store.ensureFresh(from, own)) || !store.isFilled(from)) throw new CopyStop(() => unread(source))
          if (!(await store.readAndWait(onto, own)) || !store.isFilled(onto)) throw new CopyStop(() => unread(target))
          // A keeper that cannot keep the target's settings has said why; the copy stops.
          await operation.keepForUndo('copy', onto, true, own).catch((e) => {
            throw e instanceof Aborted ? e : new CopyStop(() => {})
          })
          const packs = store.copyPack(from, onto)
          if (!packs?.length) throw new CopyStop(() => {})
          for (let j = 1; j <= packs.length; j++) {
            check(own)
            if (!send(packs[j - 1])) throw new CopyStop(() => {})
            progress.value[target] = Math.ceil((j / packs.length) * 100)
            await pause(SCREEN_WRITE_STEP_MS, own)
          }
        },
      }))
      const outcome = await runFleet(jobs, { limit: 1, signal })
      for (const { error } of outcome.failed) if (error instanceof CopyStop) error.say()
      if (outcome.unfinished.length) aborted = true
    } catch (e) {
      if (!(e instanceof Aborted)) throw e
      aborted = true
    } finally {
      operation.end(signal)
      // The progress stays a moment, unless the device state went.
      if (!aborted) await pause(SCREEN_LINGER_MS, signal).catch(() => {})
      progress.value = {}
      copying.value = false
    }
  }

  return { copying, progress, copyScreen }
}
