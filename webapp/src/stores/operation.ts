import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import type { ScreenTarget } from '@/ws/cmd'

/** The long operations that write many settings one after the other. */
export type LongOperation = 'paste' | 'copy' | 'preset'

/**
 * Keeps a device screen's settings, as a read just before shows them, so that
 * a write about to go over them can be taken back. `fresh` tells that the
 * caller has just had the screen read; otherwise the keeper reads it first.
 * Rejects when the settings could not be kept: the write must not go ahead.
 */
export type UndoKeeper = (
  reason: LongOperation,
  target: ScreenTarget,
  fresh: boolean,
  signal: AbortSignal,
) => Promise<void>

/** Thrown by `pause` and `check` once the signal they watch has been aborted. */
export class Aborted extends Error {
  constructor() {
    super('aborted')
  }
}

/** Throws `Aborted` when the signal is aborted. */
export function check(signal: AbortSignal): void {
  if (signal.aborted) throw new Aborted()
}

/** Waits `ms`; rejects with `Aborted` at once when the signal is (or becomes) aborted. */
export function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    if (signal.aborted) return reject(new Aborted())
    const done = () => {
      clearTimeout(timer)
      reject(new Aborted())
    }
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', done)
      resolve()
    }, ms)
    signal.addEventListener('abort', done, { once: true })
  })
}

/**
 * What runs against the devices and must end when the device state goes: the
 * device-opening reads, a paste to other devices and a screen copy.
 *
 * Each loop takes a signal before it starts and checks it before every
 * request it sends (and wakes from its pauses when it is aborted). `abortAll`
 * (a reset of the device state, a lost or closed connection) aborts every
 * signal handed out so far. At most one long operation runs at a time: a
 * paste and a screen copy would otherwise interleave their writes.
 */
export const useOperationStore = defineStore('operation', () => {
  const running = ref<LongOperation | null>(null)
  const busy = computed(() => running.value !== null)
  /** Whether a Stop was asked of the running long operation. */
  const stopping = ref(false)

  let session = new AbortController()
  let current: AbortController | null = null
  // Names the running operation among all kept for undo, from every tab and computer.
  let currentId = ''
  let made = 0

  /** A signal that ends with the current device state (for the opening reads). */
  function sessionSignal(): AbortSignal {
    return session.signal
  }

  /** Starts a long operation; undefined while another one runs. */
  function begin(kind: LongOperation): AbortSignal | undefined {
    if (running.value !== null) return undefined
    const own = new AbortController()
    const ended = () => own.abort()
    session.signal.addEventListener('abort', ended, { once: true })
    current = own
    running.value = kind
    stopping.value = false
    currentId = `${kind} ${Date.now().toString(36)}-${(++made).toString(36)}-${Math.random().toString(36).slice(2, 10)}`
    return own.signal
  }

  /** The text that names the running long operation; empty when none runs. */
  function operationId(): string {
    return running.value === null ? '' : currentId
  }

  /** Ends the long operation that `signal` belongs to; a later one is left alone. */
  function end(signal: AbortSignal) {
    if (current?.signal !== signal) return
    current = null
    running.value = null
    stopping.value = false
  }

  /** Asks the running long operation of this kind to stop; it runs (and
   * another cannot begin) until it has ended what it must, such as reading
   * back what it wrote. */
  function abort(kind: LongOperation) {
    if (running.value !== kind || !current) return
    stopping.value = true
    current.abort()
  }



  /** Aborts every loop and operation started so far. */
  function abortAll() {
    session.abort()
    session = new AbortController()
    current = null
    running.value = null
    stopping.value = false
  }

  // Installed by the preset library; without one, writes keep nothing.
  let keeper: UndoKeeper | null = null
  function setUndoKeeper(k: UndoKeeper | null) {
    keeper = k
  }
  /** Keeps the target's settings before a long operation writes over them. */
  async function keepForUndo(reason: LongOperation, target: ScreenTarget, fresh: boolean, signal: AbortSignal) {
    if (keeper) await keeper(reason, target, fresh, signal)
  }

  return { running, busy, sessionSignal, begin, end, abort, stopping, operationId, abortAll, setUndoKeeper, keepForUndo }
})
