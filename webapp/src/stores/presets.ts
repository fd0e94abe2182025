import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import * as api from '@/api/presets'
import type { HttpFailure } from '@/api/http'
import type { Preset, PresetBody, PresetSource } from '@/api/presets'
import { notify } from '@/composables/notify'
import {
  checkPresetFields,
  PresetContents,
  presetDifferences,
  presetFieldsOf,
  presetRecord,
  type PresetDifference,
  type PresetFields,
  type PresetProblem,
} from '@/devices/presets'
import { t } from '@/i18n'
import { fleetLimit, runFleet } from '@/lib/fleet'
import type { ScreenTarget } from '@/ws/cmd'
import { screenOrdinal } from '@/ws/cmd'
import { useDataCacheStore } from './dataCache'
import type { DeviceEntry } from '@/ws/cmd'
import { useLabelStore } from './label'
import { Aborted, check, pause, useOperationStore, type LongOperation } from './operation'
import { usePortStore } from './port'
import { useWsStore } from './ws'

/** The most characters of a preset name (the server's bound). */
export const PRESET_NAME_MAX = 64
/** How many operations' automatic presets the server keeps, the newest. */
export const AUTO_PRESETS_KEPT = 50
/** How long a read of a screen may take to be answered. */
export const READ_ANSWER_MS = 3000
/** Pause after each write of an apply over the LAN, as a paste does; on a
 * serial line the longest wait for the monitor's answer to a write. */
export const APPLY_WRITE_STEP_MS = 100
/** The longest wait over the LAN, after the pause that follows a monitor's
 * last write, for its answer to that write before its screens are read back. */
export const READ_BACK_SETTLE_MS = 500

/**
 * How one target screen fared: not written (`why`), partly written (`sent`
 * of `total` commands), written and read back equal or different, written
 * but not read back; a check that writes nothing gives equal, different or
 * no answer.
 */
export type ApplyOutcome = 'pending' | 'notWritten' | 'partial' | 'same' | 'differs' | 'unread' | 'noAnswer'

export interface ApplyResult {
  target: ScreenTarget
  /** "identity / Screen n", as messages name a screen. */
  title: string
  outcome: ApplyOutcome
  differences: PresetDifference[]
  /** Why the screen was not written. */
  why?: string
  /** Commands sent, of how many. */
  sent: number
  total: number
}

/** What a run of the library does: apply a preset, put an operation back, or check screens against a preset. */
export type RunKind = 'preset' | 'putback' | 'check'

/** The automatic presets one paste, screen copy, preset apply or put back kept: one per screen it wrote. */
export interface UndoOperation {
  key: string
  /** "Before paste, 14:32:05", as its first preset's name begins. */
  title: string
  deviceCode: number
  /** When its newest preset was kept. */
  savedAt: number
  presets: Preset[]
}

/** The automatic presets grouped by the operation that kept them, newest first; one of a file kept before operations were named is one of its own. */
export function undoOperations(presets: readonly Preset[]): UndoOperation[] {
  const ops = new Map<string, UndoOperation>()
  for (const p of presets) {
    if (p.kind !== 'auto') continue
    const key = p.operation ? `op:${p.operation}` : `name:${p.name}`
    const op = ops.get(key) ?? { key, title: '', deviceCode: p.deviceCode, savedAt: 0, presets: [] }
    op.presets.push(p)
    op.savedAt = Math.max(op.savedAt, p.savedAt)
    ops.set(key, op)
  }
  for (const op of ops.values()) {
    op.presets.sort((a, b) => a.savedAt - b.savedAt || a.name.localeCompare(b.name))
    const first = op.presets[0].name
    op.title = op.key.startsWith('op:') ? first.split(' · ')[0] : first
  }
  return [...ops.values()].sort((a, b) => b.savedAt - a.savedAt || a.key.localeCompare(b.key))
}

/** How many taken names an import tries before it gives up. */
const IMPORT_NAME_TRIES = 20

/** The file form of an exported preset. */
export const PRESET_FILE_FORMAT = 'corvane-preset'
/** The file form of the whole library. */
export const LIBRARY_FILE_FORMAT = 'corvane-library'

/** What an import of a library did with each of its presets. */
export interface LibraryReport {
  added: string[]
  renamed: { from: string; to: string }[]
  refused: { name: string; why: string }[]
  /** Labels taken for devices that had none. */
  labels: number
}

class LinkDown extends Error {}
/**
 * The target's settings could not be kept for undo: nothing may be written
 * over it. `always` when no screen can be kept (the server did not save),
 * so the operation ends.
 */
class NotKept extends Error {
  constructor(readonly why: string, readonly always: boolean) {
    super(why)
  }
}

type KeepReason = LongOperation | 'putback'

const AutoTitles: Record<KeepReason, string> = {
  paste: 'Before paste, {time}',
  copy: 'Before screen copy, {time}',
  preset: 'Before preset, {time}',
  putback: 'Before put back, {time}',
}

const two = (n: number) => String(n).padStart(2, '0')
const clock = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`

/** `text` cut to `max` Unicode characters. */
function cut(text: string, max: number): string {
  const chars = [...text]
  return chars.length > max ? chars.slice(0, max).join('').trimEnd() : text
}

/** The problem as the operator reads it. */
export function describe(problem: PresetProblem): string {
  return t(problem.key, problem.params)
}

/**
 * The preset library: the operator's presets and the automatic ones kept
 * before every paste, screen copy and preset apply, all kept by the server;
 * and applying a preset to device screens as one long operation.
 */
export const usePresetsStore = defineStore('presets', () => {
  const operation = useOperationStore()
  const presets = ref<Preset[]>([])
  const progress = ref<Record<string, number>>({})
  /** The running (or last) run's progress over all its monitors, 0..100. */
  const overall = ref(0)
  const results = ref<ApplyResult[]>([])
  const applying = computed(() => operation.running === 'preset')
  /** The preset (or the undo operation's key) of the last run, and what it did. */
  const applied = ref<string | null>(null)
  const runKind = ref<RunKind>('preset')
  /** How long the last run took, from its start to its last read. */
  const lastRunMs = ref(0)
  const undos = computed(() => undoOperations(presets.value))

  const userPresets = computed(() => presets.value.filter((p) => p.kind !== 'auto').sort((a, b) => a.name.localeCompare(b.name)))

  async function load(quiet = false) {
    const res = await api.getPresets(quiet)
    presets.value = res.data ?? []
  }

  function upsert(p: Preset | undefined) {
    if (!p) return
    presets.value = [...presets.value.filter((q) => q.name !== p.name), p]
    // The server drops the automatic presets of the oldest operations beyond its bound.
    const ops = undoOperations(presets.value)
    if (ops.length > AUTO_PRESETS_KEPT) {
      const dropped = new Set(ops.slice(AUTO_PRESETS_KEPT).flatMap((op) => op.presets.map((q) => q.name)))
      presets.value = presets.value.filter((q) => !dropped.has(q.name))
    }
  }

  /** `base`, or `base (2)`, `base (3)` ... whichever no preset has (nor `also`), within the name bound. */
  function freeName(base: string, also: ReadonlySet<string> = new Set()): string {
    const taken = new Set([...presets.value.map((p) => p.name), ...also])
    let name = cut(base, PRESET_NAME_MAX)
    for (let n = 2; taken.has(name); n++) {
      const tail = ` (${n})`
      name = cut(base, PRESET_NAME_MAX - tail.length) + tail
    }
    return name
  }

  const identityOf = (x: ScreenTarget) => String(useDataCacheStore().GetUUID(x))
  const titleOf = (x: ScreenTarget) => `${identityOf(x)} / ${t('Screen')} ${screenOrdinal(x.screenId)}`
  const keyOf = (x: ScreenTarget) => `${identityOf(x)}#${x.screenId}`

  function sourceOf(x: ScreenTarget): PresetSource {
    const identity = identityOf(x)
    return { identity, label: useLabelStore().labels[identity] ?? '', ip: x.ip ?? '', deviceId: x.deviceId, screenId: x.screenId }
  }

  /** Reads the screen and waits for the answer to this read; false when none came. */
  async function readScreen(target: ScreenTarget, signal: AbortSignal): Promise<boolean> {
    check(signal)
    if (!useWsStore().isConnect) throw new LinkDown()
    return useDataCacheStore().readAndWait(target, signal, READ_ANSWER_MS)
  }

  function stateOf(target: ScreenTarget) {
    return useDataCacheStore().stateOf(target.deviceCode, identityOf(target), target.screenId)
  }

  /**
   * Keeps the target screen's settings, as the read just before shows them,
   * as an automatic preset of the running operation, named after it and the
   * time. Settings that could not be written back (a value outside what a
   * page sets) are not kept, and the screen must not be written over.
   */
  async function keepTarget(reason: KeepReason, target: ScreenTarget, signal: AbortSignal) {
    const data = useDataCacheStore()
    if (!data.isFilled(target)) throw new NotKept(t('no settings read to keep for undo'), false)
    const fields = presetFieldsOf(target.deviceCode, stateOf(target))
    if (!fields) throw new NotKept(t('Presets are not made for device code {code}', { code: target.deviceCode }), false)
    const problem = checkPresetFields(target.deviceCode, fields)
    if (problem) throw new NotKept(t('its settings could not be put back: {problem}', { problem: describe(problem) }), false)
    const base = `${t(AutoTitles[reason], { time: clock(new Date()) })} · ${identityOf(target)} ${t('Screen')} ${screenOrdinal(target.screenId)}`
    const body: PresetBody = { kind: 'auto', deviceCode: target.deviceCode, source: sourceOf(target), fields }
    const op = operation.operationId()
    if (op) body.operation = op
    try {
      upsert((await api.putPreset(freeName(base), body, true)).data)
    } catch (e) {
      throw new NotKept((e as HttpFailure)?.title ?? String(e), true)
    }
    check(signal)
  }

  /**
   * The undo keeper of paste and screen copy: as `keepTarget`, after reading
   * the screen unless the caller just did. Rejects (with a message shown)
   * when the settings could not be kept.
   */
  async function keep(reason: LongOperation, target: ScreenTarget, fresh: boolean, signal: AbortSignal) {
    if (!fresh && !(await readScreen(target, signal))) {
      notify.error(t('Not written: no settings read from {screen} to keep for undo', { screen: titleOf(target) }), 'operation', 6000)
      throw new NotKept(t('no settings read to keep for undo'), false)
    }
    try {
      await keepTarget(reason, target, signal)
    } catch (e) {
      if (e instanceof NotKept) {
        notify.error(t('Not written: the settings of {screen} could not be kept for undo ({error})', { screen: titleOf(target), error: e.why }), 'operation', 6000)
      }
      throw e
    }
  }
  operation.setUndoKeeper(keep)

  /**
   * Saves the current screen's settings under `name`, as a new preset unless
   * `replace`. Gives what went wrong, if anything, or the preset that has
   * the name already; nothing is saved then.
   */
  async function saveCurrent(name: string, replace = false): Promise<{ error?: string; taken?: Preset }> {
    const data = useDataCacheStore()
    const dev = data.CurrentDevice
    if (dev.deviceCode === undefined || data.CurrentScreenId === null) return { error: t('No screen is selected') }
    const target = { ...dev, screenId: data.CurrentScreenId } as ScreenTarget
    if (!data.isFilled(target)) return { error: t('No settings read from {screen} yet', { screen: titleOf(target) }) }
    const fields = presetFieldsOf(target.deviceCode, data.Sett)
    if (!fields) return { error: t('Presets are not made for device code {code}', { code: target.deviceCode }) }
    const problem = checkPresetFields(target.deviceCode, fields)
    if (problem) return { error: describe(problem) }
    if (replace && inUse(name)) return { error: t('"{name}" is being applied', { name }) }
    const body: PresetBody = { kind: 'user', deviceCode: target.deviceCode, source: sourceOf(target), fields }
    try {
      upsert((await api.putPreset(name, body, true, !replace)).data)
    } catch (e) {
      const refusal = api.refusalOf(e)
      if (refusal.status === 412 && refusal.existing) {
        // The page may not have known it: another tab or computer saved it.
        upsert(refusal.existing)
        return { taken: refusal.existing }
      }
      return { error: (e as HttpFailure)?.title ?? String(e) }
    }
    return {}
  }

  /** Whether the preset is being written by the running apply (it may be neither deleted nor replaced then). */
  const inUse = (name: string) => applying.value && runKind.value === 'preset' && applied.value === name

  async function remove(name: string) {
    if (inUse(name)) throw new Error(t('"{name}" is being applied', { name }))
    await api.deletePreset(name)
    presets.value = presets.value.filter((p) => p.name !== name)
  }

  /** The file an exported preset downloads as. */
  function exportText(p: Preset): string {
    const { name, deviceCode, savedAt, source, fields } = p
    return JSON.stringify({ format: PRESET_FILE_FORMAT, name, deviceCode, savedAt, source, fields }, null, 2) + '\n'
  }

  /**
   * Checks a preset read from a file and stores it as a user preset (under a
   * free name when its own is taken); gives what is wrong with it, if
   * anything, or the name it was stored under.
   */
  async function importDoc(d: Record<string, unknown>, fallbackName: string): Promise<{ error?: string; name?: string; wanted: string }> {
    const wantedRaw = typeof d.name === 'string' && d.name.trim() ? d.name.trim() : fallbackName
    const base = wantedRaw.replace(/[\u0000-\u001f\u007f-\u009f/\\]/g, ' ').trim() || t('Imported preset')
    const code = d.deviceCode
    if (typeof code !== 'number' || !PresetContents[code]) return { error: t('Presets are not made for device code {code}', { code: JSON.stringify(code) }), wanted: base }
    const problem = checkPresetFields(code, d.fields)
    if (problem) return { error: describe(problem), wanted: base }
    const s = (d.source ?? {}) as Record<string, unknown>
    const text0 = (v: unknown) => (typeof v === 'string' ? cut(v, 200) : '')
    const screenId = typeof s.screenId === 'number' && [1, 2, 4, 8, 16, 32, 64, 128].includes(s.screenId) ? s.screenId : 1
    const source: PresetSource = { identity: text0(s.identity), label: text0(s.label), ip: text0(s.ip), screenId }
    if (typeof s.deviceId === 'number' && Number.isInteger(s.deviceId) && s.deviceId >= 0 && s.deviceId <= 255) source.deviceId = s.deviceId
    const body: PresetBody = { kind: 'user', deviceCode: code, source, fields: d.fields as PresetFields }
    // A name is free when the server says so: other tabs and computers save
    // too, and this page lists only what it last loaded.
    const refused = new Set<string>()
    for (let tries = 0; tries < IMPORT_NAME_TRIES; tries++) {
      const name = freeName(base, refused)
      try {
        upsert((await api.putPreset(name, body, true, true)).data)
        return { name, wanted: base }
      } catch (e) {
        const refusal = api.refusalOf(e)
        if (refusal.status !== 412) return { error: (e as HttpFailure)?.title ?? String(e), wanted: base }
        if (refusal.existing) upsert(refusal.existing)
        refused.add(name)
      }
    }
    return { error: t('No free name for "{name}"', { name: base }), wanted: base }
  }

  /**
   * Checks an uploaded file and stores it as a user preset (under a free
   * name when its own is taken); gives what is wrong with the file, if
   * anything, or the name it was stored under.
   */
  async function importText(text: string, fileName: string): Promise<{ error?: string; name?: string }> {
    let doc: unknown
    try {
      doc = JSON.parse(text)
    } catch {
      return { error: t('The file is not a preset: it is not JSON') }
    }
    if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) return { error: t('The file is not a preset: it holds no JSON object') }
    const d = doc as Record<string, unknown>
    if (d.format !== PRESET_FILE_FORMAT) return { error: t('The file is not a preset: its "format" is not "{format}"', { format: PRESET_FILE_FORMAT }) }
    const { error, name } = await importDoc(d, fileName.replace(/(\.corvane-preset)?\.json$/i, ''))
    return error ? { error } : { name }
  }

  /** The file of the whole library: every preset of the operator's own, and the labels when asked. */
  function exportLibraryText(withLabels: boolean): string {
    const list = userPresets.value.map(({ name, deviceCode, savedAt, source, fields }) => ({ name, deviceCode, savedAt, source, fields }))
    const doc: Record<string, unknown> = { format: LIBRARY_FILE_FORMAT, presets: list }
    if (withLabels) doc.labels = { ...useLabelStore().labels }
    return JSON.stringify(doc, null, 2) + '\n'
  }

  /**
   * Imports a library file: each preset as an import of one does it (never
   * replacing one), and the labels of devices that have none here. Gives
   * what was added under its own name, renamed, and refused (with why).
   */
  async function importLibraryText(text: string): Promise<LibraryReport | { error: string }> {
    let doc: unknown
    try {
      doc = JSON.parse(text)
    } catch {
      return { error: t('The file is not a preset library: it is not JSON') }
    }
    const d = (doc ?? {}) as Record<string, unknown>
    if (typeof doc !== 'object' || Array.isArray(doc) || d.format !== LIBRARY_FILE_FORMAT || !Array.isArray(d.presets)) {
      return { error: t('The file is not a preset library: its "format" is not "{format}"', { format: LIBRARY_FILE_FORMAT }) }
    }
    const report: LibraryReport = { added: [], renamed: [], refused: [], labels: 0 }
    for (const [i, entry] of (d.presets as unknown[]).entries()) {
      const fallback = t('Imported preset')
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
        report.refused.push({ name: `#${i + 1}`, why: t('The file is not a preset: it holds no JSON object') })
        continue
      }
      const got = await importDoc(entry as Record<string, unknown>, fallback)
      if (got.error) report.refused.push({ name: got.wanted, why: got.error })
      else if (got.name === got.wanted) report.added.push(got.name!)
      else report.renamed.push({ from: got.wanted, to: got.name! })
    }
    if (d.labels && typeof d.labels === 'object' && !Array.isArray(d.labels)) {
      const labels = useLabelStore()
      for (const [id, label] of Object.entries(d.labels as Record<string, unknown>)) {
        if (typeof label !== 'string' || !label || labels.labels[id]) continue
        try {
          await labels.setLabel(id, label)
          report.labels++
        } catch {
          // The label stays as it was; the presets are what the report is about.
        }
      }
    }
    return report
  }

  /** A screen to write: the settings to write onto it, or why it is left alone. */
  interface Job {
    target: ScreenTarget
    fields: PresetFields
    why?: string
  }

  const blank = (target: ScreenTarget, title = titleOf(target)): ApplyResult => ({
    target,
    title,
    outcome: 'pending',
    differences: [],
    sent: 0,
    total: 0,
  })

  function notWritten(result: ApplyResult, why: string) {
    result.outcome = 'notWritten'
    result.why = why
  }

  /**
   * The work of one target screen: it is read, its settings kept for undo,
   * then the job's settings are written one command after the other, paced.
   * Leaves the result pending once every command went; otherwise says why
   * it was not written. `onSent` hears of each command sent. Over the LAN,
   * the wait for the monitor's answer to the last command (true when it
   * came) goes into `lastAnswers` as that command goes, for the read back to
   * follow it. Throws when the whole operation must end.
   */
  async function writeTarget(
    reason: KeepReason,
    job: Job,
    result: ApplyResult,
    signal: AbortSignal,
    groups?: readonly string[],
    onSent?: () => void,
    lastAnswers?: Promise<boolean>[],
  ) {
    const data = useDataCacheStore()
    const target = job.target
    if (!(await readScreen(target, signal)) || !data.isFilled(target)) return notWritten(result, t('no answer to the read before writing'))
    try {
      await keepTarget(reason, target, signal)
    } catch (e) {
      if (!(e instanceof NotKept)) throw e
      notWritten(result, t('its settings could not be kept for undo ({error})', { error: e.why }))
      if (!e.always) return
      notify.error(t('Not written: the settings of {screen} could not be kept for undo ({error})', { screen: titleOf(target), error: e.why }), 'operation', 6000)
      throw e
    }
    let packs = data.recordPack(presetRecord(target.deviceCode, job.fields), target)
    if (groups) packs = packs?.filter((req) => groups.includes(req.cmd))
    if (!packs?.length) return notWritten(result, t('nothing to write'))
    result.total = packs.length
    // On a serial line one request goes at a time: the next write goes as soon as the monitor answered this one.
    const serial = usePortStore().portMode !== 'lan'
    for (let j = 1; j <= packs.length; j++) {
      check(signal)
      const req = packs[j - 1]
      if (!useWsStore().send(req)) throw new LinkDown()
      // Awaited with the session, as the read back is: a Stop ends the writes, not the look at them.
      if (!serial && j === packs.length)
        lastAnswers?.push(
          data.writeAnswered(target, req.cmd, operation.sessionSignal(), APPLY_WRITE_STEP_MS + READ_BACK_SETTLE_MS).catch(() => false),
        )
      result.sent = j
      progress.value[keyOf(target)] = Math.ceil((j / packs.length) * 100)
      onSent?.()
      if (serial) await data.writeAnswered(target, req.cmd, signal, APPLY_WRITE_STEP_MS)
      else await pause(APPLY_WRITE_STEP_MS, signal)
    }
  }

  /** Reads a written screen back and compares it with what was written. */
  async function readBack(job: Job, result: ApplyResult, signal: AbortSignal, groups?: readonly string[]) {
    if (!(await readScreen(job.target, signal))) {
      result.outcome = 'unread'
      return
    }
    result.differences = presetDifferences(job.target.deviceCode, job.fields, stateOf(job.target), groups)
    result.outcome = result.differences.length ? 'differs' : 'same'
  }

  /** One screen of a run and what became of it. */
  interface Item {
    job: Job
    result: ApplyResult
  }

  /** The items of each monitor, in their order: a monitor is one lane of the fleet. */
  function byMonitor(items: Item[]): Item[][] {
    const lanes = new Map<string, Item[]>()
    for (const item of items) {
      const id = identityOf(item.job.target)
      const lane = lanes.get(id)
      if (lane) lane.push(item)
      else lanes.set(id, [item])
    }
    return [...lanes.values()]
  }

  /** Why the screens left unwritten were left: the error that ended the whole run. */
  function endedBy(e: unknown): string | undefined {
    if (e instanceof LinkDown) return t('the connection was lost')
    if (e instanceof NotKept) return t('its settings could not be kept for undo ({error})', { error: e.why })
    return undefined
  }

  /** The work of one monitor within a run, as `runLanes` hands it out. */
  interface Lane {
    id: string
    run(signal: AbortSignal, report: (percent: number) => void): Promise<void>
  }

  /**
   * Runs each monitor's work as a lane of the fleet scheduler: at most
   * `fleetLimit` monitors at once (one on a serial line), none waiting for
   * another. Stop, a reset or a lost connection ends every lane before its
   * next request; so does a lane's error that ends the whole run (a lost
   * link, a server that keeps nothing for undo), whose text comes back as
   * `ended` for the screens left alone. Settles once every lane's work has
   * settled, including a read back that a Stop did not end. No lane needs
   * a time limit: each of its steps is bounded (a read by `READ_ANSWER_MS`,
   * the keeping by the HTTP client's time-out), so a monitor that never
   * answers ends on its own and holds no other up.
   */
  async function runLanes(signal: AbortSignal, lanes: Lane[]): Promise<{ ended: string }> {
    const run = new AbortController()
    const follow = () => run.abort()
    signal.addEventListener('abort', follow, { once: true })
    if (signal.aborted) run.abort()
    let ended = ''
    let failure: { error: unknown } | undefined
    const work: Promise<void>[] = []
    try {
      await runFleet(
        lanes.map((lane) => ({
          target: lane.id,
          run: (laneSignal, report) => {
            const settled = lane.run(laneSignal, report).catch((e) => {
              if (e instanceof Aborted) return
              const why = endedBy(e)
              if (why === undefined) failure ??= { error: e }
              else ended ||= why
              run.abort()
            })
            work.push(settled)
            return settled
          },
        })),
        {
          limit: fleetLimit(usePortStore().portMode),
          signal: run.signal,
          onProgress: (_id, _percent, all) => (overall.value = Math.floor(all)),
        },
      )
      // A lane the Stop reached may still be reading back what it wrote.
      await Promise.all(work)
    } finally {
      signal.removeEventListener('abort', follow)
    }
    if (failure) throw failure.error
    return { ended }
  }

  /**
   * One monitor's part of an apply or put back: each of its screens written
   * in turn (`writeTarget`), then every screen that took all its writes read
   * back, also after a Stop: a Stop ends the writes, not the look at what
   * they did.
   */
  async function writeLane(kind: KeepReason, items: Item[], signal: AbortSignal, report: (percent: number) => void, groups?: readonly string[]) {
    const sent = () => {
      let part = 0
      for (const { result: r } of items) part += r.total ? r.sent / r.total : 0
      return (part / items.length) * 100
    }
    // Each screen's wait for the answer to its last write, over the LAN.
    const lastAnswers: Promise<boolean>[] = []
    try {
      for (const { job, result } of items) await writeTarget(kind, job, result, signal, groups, () => report(sent()), lastAnswers)
    } finally {
      const full = items.filter(({ result: r }) => r.outcome === 'pending' && r.total > 0 && r.sent === r.total)
      if (full.length) {
        // Read with the session: only a reset or a lost link ends the look back.
        const readSignal = operation.sessionSignal()
        // On a serial line the read goes out after the writes on the same line and its own answer is
        // awaited; over the LAN the monitor is given time to take the last write first: until it
        // answered it, or at most the settling time.
        await Promise.all(lastAnswers)
        for (const { job, result } of full) await readBack(job, result, readSignal, groups)
      }
    }
    report(100)
  }

  /**
   * Writes each job's settings onto its screen as one long operation, many
   * monitors at once (`runLanes`), each monitor's screens in turn: read,
   * kept for undo, written (`writeTarget`), read back. A Stop, a reset or a
   * lost connection ends the writes before their next request; every screen
   * that took all its writes is read back, also after a Stop.
   */
  async function writeAll(kind: 'preset' | 'putback', name: string, jobs: Job[], titles: string[], groups?: readonly string[]) {
    const signal = operation.begin('preset')
    if (!signal) {
      notify.warning(t('Another copy or paste is running'), 'operation')
      return
    }
    const started = Date.now()
    applied.value = name
    runKind.value = kind
    progress.value = Object.fromEntries(jobs.map((j) => [keyOf(j.target), 0]))
    overall.value = 0
    results.value = jobs.map((j, i) => blank(j.target, titles[i]))
    const list = results.value
    const items = jobs.map((job, i) => ({ job, result: list[i] }))
    for (const { job, result } of items) if (job.why) notWritten(result, job.why)
    let ended = ''
    try {
      const lanes = byMonitor(items.filter(({ job }) => !job.why))
      ;({ ended } = await runLanes(
        signal,
        lanes.map((lane) => ({ id: identityOf(lane[0].job.target), run: (s, report) => writeLane(kind, lane, s, report, groups) })),
      ))
    } finally {
      for (const r of list) {
        if (r.outcome !== 'pending') continue
        // Taken whole: its read back said what became of it, or it said nothing.
        if (r.total && r.sent === r.total) r.outcome = 'unread'
        else if (r.sent) r.outcome = 'partial'
        else notWritten(r, ended || t('stopped before it was written'))
      }
      lastRunMs.value = Date.now() - started
      operation.end(signal)
    }
  }

  /**
   * Writes a preset onto device screens of its device code (the commands of
   * `groups` only, when given), as a paste does: each target is read first,
   * its settings kept for undo, then written; every fully written screen is
   * read back and compared with the preset.
   */
  async function apply(p: Preset, targets: ScreenTarget[], groups?: readonly string[]) {
    const problem = checkPresetFields(p.deviceCode, p.fields)
    if (problem) {
      notify.error(t('The preset cannot be applied: {problem}', { problem: describe(problem) }), 'operation', 6000)
      return
    }
    const jobs = targets.filter((x) => x.deviceCode === p.deviceCode).map((target) => ({ target, fields: p.fields }))
    await writeAll('preset', p.name, jobs, jobs.map((j) => titleOf(j.target)), groups)
  }

  /**
   * Puts the screens of an operation kept for undo (all of them, or those
   * named in `only`) back as they were, as one long operation that keeps
   * what it writes over as one operation of its own.
   */
  async function putBack(op: UndoOperation, devices: readonly DeviceEntry[], only?: ReadonlySet<string>) {
    const data = useDataCacheStore()
    const chosen = op.presets.filter((p) => !only || only.has(p.name))
    const titles: string[] = []
    const jobs: Job[] = chosen.map((p) => {
      const device = devices.find((d) => String(data.GetUUID(d)) === p.source.identity && d.deviceCode === p.deviceCode)
      const target = { ...(device ?? { deviceCode: p.deviceCode, deviceId: p.source.deviceId ?? 0, ip: p.source.ip }), screenId: p.source.screenId } as ScreenTarget
      titles.push(`${p.source.identity} / ${t('Screen')} ${screenOrdinal(p.source.screenId)}`)
      const problem = checkPresetFields(p.deviceCode, p.fields)
      if (!device) return { target, fields: p.fields, why: t('{device} is not in the device list', { device: p.source.identity }) }
      if (problem) return { target, fields: p.fields, why: describe(problem) }
      return { target, fields: p.fields }
    })
    await writeAll('putback', op.key, jobs, titles)
  }

  /**
   * Reads each target screen and compares it with the preset (the fields of
   * `groups` only, when given); writes nothing.
   */
  async function checkAgainst(p: Preset, targets: ScreenTarget[], groups?: readonly string[]) {
    const signal = operation.begin('preset')
    if (!signal) {
      notify.warning(t('Another copy or paste is running'), 'operation')
      return
    }
    const started = Date.now()
    applied.value = p.name
    runKind.value = 'check'
    const list = targets.filter((x) => x.deviceCode === p.deviceCode)
    progress.value = {}
    overall.value = 0
    results.value = list.map((target) => blank(target))
    const checkLane = async (lane: ApplyResult[], laneSignal: AbortSignal, report: (percent: number) => void) => {
      for (const [k, r] of lane.entries()) {
        if (!(await readScreen(r.target, laneSignal)) || !useDataCacheStore().isFilled(r.target)) {
          r.outcome = 'noAnswer'
        } else {
          r.differences = presetDifferences(p.deviceCode, p.fields, stateOf(r.target), groups)
          r.outcome = r.differences.length ? 'differs' : 'same'
          progress.value[keyOf(r.target)] = 100
        }
        report(((k + 1) / lane.length) * 100)
      }
    }
    try {
      const lanes = new Map<string, ApplyResult[]>()
      for (const r of results.value) lanes.set(identityOf(r.target), [...(lanes.get(identityOf(r.target)) ?? []), r])
      await runLanes(
        signal,
        [...lanes].map(([id, lane]) => ({ id, run: (s, report) => checkLane(lane, s, report) })),
      )
    } finally {
      for (const r of results.value) if (r.outcome === 'pending') notWritten(r, t('stopped before it was read'))
      lastRunMs.value = Date.now() - started
      operation.end(signal)
    }
  }

  function stop() {
    operation.abort('preset')
  }

  function clearResults() {
    results.value = []
    progress.value = {}
    applied.value = null
  }

  // The names of automatic presets must not clash with the ones already kept.
  load(true).catch(() => {})

  return {
    presets,
    userPresets,
    progress,
    overall,
    results,
    applying,
    applied,
    runKind,
    lastRunMs,
    undos,
    inUse,
    load,
    saveCurrent,
    remove,
    exportText,
    importText,
    exportLibraryText,
    importLibraryText,
    apply,
    putBack,
    checkAgainst,
    stop,
    clearResults,
    keyOf,
  }
})
