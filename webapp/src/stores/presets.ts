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
import type { ScreenTarget } from '@/ws/cmd'
import { screenOrdinal } from '@/ws/cmd'
import { useDataCacheStore } from './dataCache'
import { useLabelStore } from './label'
import { Aborted, check, pause, useOperationStore, type LongOperation } from './operation'
import { useWsStore } from './ws'

/** The most characters of a preset name (the server's bound). */
export const PRESET_NAME_MAX = 64
/** How many automatic presets the server keeps, the newest. */
export const AUTO_PRESETS_KEPT = 50
/** How long a read of a screen may take to be answered. */
export const READ_ANSWER_MS = 3000
/** Pause after each write of an apply, as a paste does. */
export const APPLY_WRITE_STEP_MS = 100
/** Pause after the last write before the screens are read back. */
export const READ_BACK_SETTLE_MS = 500

/** How one target screen fared in an apply. */
export type ApplyOutcome = 'pending' | 'same' | 'differs' | 'unread' | 'stopped'

export interface ApplyResult {
  target: ScreenTarget
  /** "identity / Screen n", as messages name a screen. */
  title: string
  outcome: ApplyOutcome
  differences: PresetDifference[]
}

/** How many taken names an import tries before it gives up. */
const IMPORT_NAME_TRIES = 20

/** The file form of an exported preset. */
export const PRESET_FILE_FORMAT = 'corvane-preset'

class LinkDown extends Error {}
/** The target's settings could not be kept for undo: nothing may be written. */
class NotKept extends Error {}

const AutoTitles: Record<LongOperation, string> = {
  paste: 'Before paste, {time}',
  copy: 'Before screen copy, {time}',
  preset: 'Before preset, {time}',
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
  const results = ref<ApplyResult[]>([])
  const applying = computed(() => operation.running === 'preset')
  const applied = ref<string | null>(null)

  const newestFirst = (a: Preset, b: Preset) => b.savedAt - a.savedAt || a.name.localeCompare(b.name)
  const userPresets = computed(() => presets.value.filter((p) => p.kind !== 'auto').sort((a, b) => a.name.localeCompare(b.name)))
  const autoPresets = computed(() => presets.value.filter((p) => p.kind === 'auto').sort(newestFirst))

  async function load(quiet = false) {
    const res = await api.getPresets(quiet)
    presets.value = res.data ?? []
  }

  function upsert(p: Preset | undefined) {
    if (!p) return
    presets.value = [...presets.value.filter((q) => q.name !== p.name), p]
    // The server drops the oldest automatic presets beyond its bound.
    const autos = presets.value.filter((q) => q.kind === 'auto').sort(newestFirst)
    if (autos.length > AUTO_PRESETS_KEPT) {
      const dropped = new Set(autos.slice(AUTO_PRESETS_KEPT).map((q) => q.name))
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
   * The undo keeper of every long operation: the target screen's settings,
   * as a read just before shows them, become an automatic preset named after
   * the operation and the time. Rejects (with a message shown) when they
   * could not be kept.
   */
  async function keep(reason: LongOperation, target: ScreenTarget, fresh: boolean, signal: AbortSignal) {
    const data = useDataCacheStore()
    if ((!fresh && !(await readScreen(target, signal))) || !data.isFilled(target)) {
      notify.error(t('Not written: no settings read from {screen} to keep for undo', { screen: titleOf(target) }), 'operation', 6000)
      throw new NotKept()
    }
    const fields = presetFieldsOf(target.deviceCode, stateOf(target))
    if (!fields) throw new NotKept()
    const base = `${t(AutoTitles[reason], { time: clock(new Date()) })} · ${identityOf(target)} ${t('Screen')} ${screenOrdinal(target.screenId)}`
    const body: PresetBody = { kind: 'auto', deviceCode: target.deviceCode, source: sourceOf(target), fields }
    try {
      upsert((await api.putPreset(freeName(base), body, true)).data)
    } catch (e) {
      const why = (e as HttpFailure)?.title ?? String(e)
      notify.error(t('Not written: the settings of {screen} could not be kept for undo ({error})', { screen: titleOf(target), error: why }), 'operation', 6000)
      throw new NotKept()
    }
    check(signal)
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

  async function remove(name: string) {
    await api.deletePreset(name)
    presets.value = presets.value.filter((p) => p.name !== name)
  }

  /** The file an exported preset downloads as. */
  function exportText(p: Preset): string {
    const { name, deviceCode, savedAt, source, fields } = p
    return JSON.stringify({ format: PRESET_FILE_FORMAT, name, deviceCode, savedAt, source, fields }, null, 2) + '\n'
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
    const code = d.deviceCode
    if (typeof code !== 'number' || !PresetContents[code]) return { error: t('Presets are not made for device code {code}', { code: JSON.stringify(code) }) }
    const problem = checkPresetFields(code, d.fields)
    if (problem) return { error: describe(problem) }
    const s = (d.source ?? {}) as Record<string, unknown>
    const text0 = (v: unknown) => (typeof v === 'string' ? cut(v, 200) : '')
    const screenId = typeof s.screenId === 'number' && [1, 2, 4, 8, 16, 32, 64, 128].includes(s.screenId) ? s.screenId : 1
    const source: PresetSource = { identity: text0(s.identity), label: text0(s.label), ip: text0(s.ip), screenId }
    if (typeof s.deviceId === 'number' && Number.isInteger(s.deviceId) && s.deviceId >= 0 && s.deviceId <= 255) source.deviceId = s.deviceId
    const wanted = typeof d.name === 'string' && d.name.trim() ? d.name.trim() : fileName.replace(/(\.corvane-preset)?\.json$/i, '')
    const base = wanted.replace(/[\u0000-\u001f\u007f-\u009f/\\]/g, ' ').trim() || t('Imported preset')
    const body: PresetBody = { kind: 'user', deviceCode: code, source, fields: d.fields as PresetFields }
    // A name is free when the server says so: other tabs and computers save
    // too, and this page lists only what it last loaded.
    const refused = new Set<string>()
    for (let tries = 0; tries < IMPORT_NAME_TRIES; tries++) {
      const name = freeName(base, refused)
      try {
        upsert((await api.putPreset(name, body, true, true)).data)
        return { name }
      } catch (e) {
        const refusal = api.refusalOf(e)
        if (refusal.status !== 412) return { error: (e as HttpFailure)?.title ?? String(e) }
        if (refusal.existing) upsert(refusal.existing)
        refused.add(name)
      }
    }
    return { error: t('No free name for "{name}"', { name: base }) }
  }

  /**
   * Writes a preset onto device screens of its device code, one write per
   * command of the code's copy list, as a paste does: each target is read
   * first, its settings kept as an automatic preset, then written. Finally
   * every written screen is read back and compared with the preset. One long
   * operation: a Stop, a reset or a lost connection ends it before its next
   * request. A screen that does not answer is left alone and reported.
   */
  async function apply(p: Preset, targets: ScreenTarget[]) {
    const problem = checkPresetFields(p.deviceCode, p.fields)
    if (problem) {
      notify.error(t('The preset cannot be applied: {problem}', { problem: describe(problem) }), 'operation', 6000)
      return
    }
    const signal = operation.begin('preset')
    if (!signal) {
      notify.warning(t('Another copy or paste is running'), 'operation')
      return
    }
    const data = useDataCacheStore()
    const record = presetRecord(p.deviceCode, p.fields)
    const list = targets.filter((x) => x.deviceCode === p.deviceCode)
    applied.value = p.name
    progress.value = Object.fromEntries(list.map((x) => [keyOf(x), 0]))
    results.value = list.map((target) => ({ target, title: titleOf(target), outcome: 'pending', differences: [] }))
    const written: ApplyResult[] = []
    try {
      for (const result of results.value) {
        const target = result.target
        if (!(await readScreen(target, signal)) || !data.isFilled(target)) {
          result.outcome = 'unread'
          continue
        }
        await keep('preset', target, true, signal)
        const packs = data.recordPack(record, target)
        if (!packs?.length) {
          result.outcome = 'unread'
          continue
        }
        for (let j = 1; j <= packs.length; j++) {
          check(signal)
          if (!useWsStore().send(packs[j - 1])) throw new LinkDown()
          progress.value[keyOf(target)] = Math.ceil((j / packs.length) * 100)
          await pause(APPLY_WRITE_STEP_MS, signal)
        }
        written.push(result)
      }
      if (written.length) await pause(READ_BACK_SETTLE_MS, signal)
      for (const result of written) {
        if (!(await readScreen(result.target, signal))) {
          result.outcome = 'unread'
          continue
        }
        result.differences = presetDifferences(p.deviceCode, p.fields, stateOf(result.target))
        result.outcome = result.differences.length ? 'differs' : 'same'
      }
    } catch (e) {
      if (!(e instanceof Aborted || e instanceof NotKept || e instanceof LinkDown)) throw e
    } finally {
      for (const r of results.value) if (r.outcome === 'pending') r.outcome = 'stopped'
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
    autoPresets,
    progress,
    results,
    applying,
    applied,
    load,
    saveCurrent,
    remove,
    exportText,
    importText,
    apply,
    stop,
    clearResults,
    keyOf,
  }
})
