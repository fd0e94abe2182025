// What a preset of each device code holds: the settings that a paste of that
// code writes (the fields of its copy list's commands), each with the range
// its page offers. A preset is checked against this table when it is saved,
// imported and applied, so that nothing but values a page could set is ever
// written from one. Pure: no store, no I/O.

import { UmdNames } from '@/ws/cmd'
import type { Settings } from './codec'
import type { DeviceCode, FieldName } from './records'
import { DeviceCodecs } from '.'
import { LONG_REPLY } from './code_2'

/** One setting of a preset; `F` is a field of the record of its device code. */
export type PresetField<F extends string = string> =
  /** A whole number from min to max. */
  | { kind: 'number'; field: F; min: number; max: number }
  /** A map from the names "UMD 1" to "UMD 4" to whole numbers from min to max. */
  | { kind: 'umd'; field: F; min: number; max: number }
  /** 16 label bytes: 0, or a printable ASCII code 32 to 126. */
  | { kind: 'label'; field: F }

export interface PresetContent<F extends string = string> {
  /** The copy list whose writes these fields feed. */
  cmds: readonly string[]
  fields: readonly PresetField<F>[]
  /** Fields of which a record has exactly one (code 2's two level meters). */
  oneOf?: readonly (readonly F[])[]
}

/** A preset's settings: field name to number, UMD map or label bytes. */
export type PresetFields = Record<string, number | number[] | Record<string, number>>

const num = <const F extends string>(field: F, min: number, max: number): PresetField<F> => ({ kind: 'number', field, min, max })
const flags = <const F extends string>(...fields: F[]) => fields.map((f) => num(f, 0, 1))
const levels = <const F extends string>(...fields: F[]) => fields.map((f) => num(f, 0, 100))

const PICTURE_2_6_135 = [...levels('Brightness', 'Contrast', 'Saturation', 'Tint', 'Sharpness', 'BackLight'), num('ColorTemp', 0, 5)]
const MARKER_2_6_135 = [
  num('CenterMarker', 0, 1),
  num('MarkerColor', 0, 4),
  num('AspectMarker', 0, 10),
  num('SafetyMarker', 0, 6),
  num('AspectMat', 0, 7),
  num('Thickness', 1, 15),
]
const MV_SOURCES = (['MV1Source', 'MV2Source', 'MV3Source', 'MV4Source'] as const).map((f) => num(f, 0, 5))
const UMD_2_6 = [
  num('Tally', 0, 3),
  { kind: 'umd', field: 'UMDEN', min: 0, max: 1 },
  { kind: 'umd', field: 'UMDColor', min: 0, max: 6 },
  { kind: 'label', field: 'UMDData' },
] as const satisfies readonly PresetField[]
const COPY_2_6_135 = ['picture', 'marker', 'funcs', 'source', 'audio', 'umd'] as const
const COPY_138_139 = ['picture', 'funcs', 'source', 'display'] as const

/** Each device code's preset settings; every name is a field of that code's record. */
export const PresetContents: Readonly<Record<number, PresetContent>> & { readonly [C in DeviceCode]: PresetContent<FieldName<C>> } = {
  2: {
    cmds: COPY_2_6_135,
    fields: [
      ...PICTURE_2_6_135,
      ...MARKER_2_6_135,
      ...flags('Freeze', 'Vector', 'Peaking', 'Exposure', 'Overscan'),
      num('Scan', 0, 2),
      num('Aspect', 0, 9),
      num('ColorBar', 0, 2),
      num('CheckField', 0, 4),
      num('FalseColor', 0, 4),
      num('Timecode', 0, 2),
      num('HVDelay', 0, 3),
      num('Waveform', 0, 4),
      num('Histogram', 0, 3),
      num('MVMode', 0, 1),
      num('Source', 0, 7),
      ...MV_SOURCES,
      num('Volume', 0, 100),
      num('AudioVector', 0, 1),
      num('AudioVectorCH', 0, 7),
      num('AudioLeftOut', 0, 15),
      num('AudioRightOut', 0, 15),
      num('LevelMeter', 0, 1),
      num('LevelMeterNew', 0, 4),
      ...UMD_2_6,
    ],
    oneOf: [['LevelMeter', 'LevelMeterNew']],
  },
  6: {
    cmds: COPY_2_6_135,
    fields: [
      ...PICTURE_2_6_135,
      ...MARKER_2_6_135,
      ...flags('Freeze', 'Peaking', 'Exposure', 'Overscan'),
      num('Aspect', 0, 9),
      num('FalseColor', 0, 4),
      num('Histogram', 0, 3),
      num('MVMode', 0, 5),
      num('VerticalScreen', 0, 1),
      num('Source', 0, 7),
      ...MV_SOURCES,
      num('Volume', 0, 100),
      num('LevelMeter', 0, 1),
      num('AudioSource', 0, 4),
      ...UMD_2_6,
    ],
  },
  135: {
    cmds: COPY_2_6_135,
    fields: [
      ...PICTURE_2_6_135,
      ...MARKER_2_6_135,
      ...flags('Freeze', 'Vector', 'Peaking', 'Exposure', 'Overscan'),
      num('Scan', 0, 2),
      num('Aspect', 0, 9),
      num('ColorBar', 0, 2),
      num('CheckField', 0, 4),
      num('FalseColor', 0, 4),
      num('Timecode', 0, 2),
      num('HVDelay', 0, 3),
      num('Waveform', 0, 4),
      num('Histogram', 0, 1),
      num('FullMode', 0, 5),
      num('Source', 0, 7),
      num('Volume', 0, 100),
      num('LevelMeter', 0, 1),
      num('AudioLeftOut', 0, 7),
      num('Tally', 0, 3),
    ],
  },
  138: {
    cmds: COPY_138_139,
    fields: [
      ...levels('Brightness', 'Contrast', 'Saturation', 'BackLight'),
      num('Sharpness', 0, 4),
      num('colortemp', 2, 5),
      ...flags('Freeze', 'PixelToPixel', 'DPMST'),
      num('Aspect', 0, 2),
      num('Zoom', 0, 4),
      num('DisplayMirror', 0, 2),
      num('CheckField', 0, 4),
      num('DisplayRotate', 0, 3),
      num('source', 0, 5),
      num('DisplayMode', 0, 4),
      num('SelectRegion', 0, 8),
      ...(['P1Input', 'P2Input', 'P3Input', 'P4Input'] as const).map((f) => num(f, 0, 4)),
      num('gamma', 0, 6),
      num('hdr', 0, 2),
      num('colorspace', 0, 5),
    ],
  },
  139: {
    cmds: COPY_138_139,
    fields: [
      ...levels('Brightness', 'Contrast', 'Saturation', 'Tint', 'Sharpness', 'BackLight'),
      num('ColorTempCopy', 0, 1),
      num('ColorTemp', 0, 13),
      ...flags('Freeze', 'Vector', 'FalseColorTable', 'Exposure', 'Peaking', 'Overscan'),
      num('Scan', 0, 2),
      num('Aspect', 0, 8),
      num('CheckField', 0, 4),
      num('HVDelay', 0, 3),
      num('FalseColor', 0, 4),
      num('TimeCode', 0, 2),
      num('Waveform', 0, 4),
      num('Histogram', 0, 3),
      num('Transparency', 0, 2),
      num('PeakingColor', 0, 4),
      num('InputSelect', 0, 16),
      num('ImageDivision', 0, 2),
      num('MVMode', 0, 1),
      ...MV_SOURCES,
      num('VPIDHDMIAuto', 0, 1),
      num('YCCRGBRange', 0, 2),
      num('ColorSpace', 0, 5),
      num('TransferMatrix', 0, 3),
      num('EOTFGamma', 0, 6),
      num('SystemGamma', 0, 5),
      num('CameraLog', 0, 2),
      num('DefLog', 0, 16),
      num('UserLog', 0, 6),
      ...(['RedGain', 'GreenGain', 'BlueGain'] as const).map((f) => num(f, 0, 255)),
      ...(['RedOffset', 'GreenOffset', 'BlueOffset'] as const).map((f) => num(f, 0, 511)),
    ],
  },
}

/** What is wrong with a preset, as a catalogue key and its parameters. */
export interface PresetProblem {
  key: string
  params: Record<string, unknown>
}

const problem = (key: string, params: Record<string, unknown> = {}): PresetProblem => ({ key, params })

const isWhole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v)

function optional(content: PresetContent, field: string): boolean {
  return !!content.oneOf?.some((group) => group.includes(field))
}

/** The first thing wrong with `fields` as settings of device code `code`; undefined when nothing is. */
export function checkPresetFields(code: number, fields: unknown): PresetProblem | undefined {
  const content = PresetContents[code]
  if (!content) return problem('Presets are not made for device code {code}', { code })
  if (fields === null || typeof fields !== 'object' || Array.isArray(fields)) return problem('The preset holds no settings')
  const given = fields as Record<string, unknown>
  const known = new Set(content.fields.map((f) => f.field))
  for (const name of Object.keys(given)) {
    if (!known.has(name)) return problem('{field} is not a setting of device code {code}', { field: name, code })
  }
  for (const f of content.fields) {
    const v = given[f.field]
    if (v === undefined) {
      if (optional(content, f.field)) continue
      return problem('{field} is missing', { field: f.field })
    }
    const bad = checkValue(f, v)
    if (bad) return bad
  }
  for (const group of content.oneOf ?? []) {
    const present = group.filter((f) => given[f] !== undefined)
    if (present.length !== 1) return problem('The preset must hold exactly one of {fields}', { fields: group.join(', ') })
  }
  return undefined
}

function checkValue(f: PresetField, v: unknown): PresetProblem | undefined {
  const range = (field: string, value: unknown, min: number, max: number) =>
    isWhole(value) && value >= min && value <= max
      ? undefined
      : problem('{field} is {value}, outside {min} to {max}', { field, value: JSON.stringify(value), min, max })
  switch (f.kind) {
    case 'number':
      return range(f.field, v, f.min, f.max)
    case 'umd': {
      if (v === null || typeof v !== 'object' || Array.isArray(v)) return problem('{field} must list UMD 1 to UMD 4', { field: f.field })
      const map = v as Record<string, unknown>
      if (Object.keys(map).some((k) => !(UmdNames as readonly string[]).includes(k)) || UmdNames.some((k) => map[k] === undefined)) {
        return problem('{field} must list UMD 1 to UMD 4', { field: f.field })
      }
      for (const k of UmdNames) {
        const bad = range(`${f.field} ${k}`, map[k], f.min, f.max)
        if (bad) return bad
      }
      return undefined
    }
    case 'label': {
      const ok =
        Array.isArray(v) && v.length === 16 && v.every((b) => isWhole(b) && (b === 0 || (b >= 32 && b <= 126)))
      return ok ? undefined : problem('{field} must be 16 character codes, each 0 or 32 to 126', { field: f.field })
    }
  }
}

/** The preset settings of a screen's record: every field of the code's table that the record has. */
export function presetFieldsOf(code: number, state: Settings): PresetFields | undefined {
  const content = PresetContents[code]
  if (!content) return undefined
  const out: PresetFields = {}
  for (const f of content.fields) {
    const v = state[f.field]
    if (v === undefined) continue
    if (f.kind === 'umd') out[f.field] = Object.fromEntries(UmdNames.map((k) => [k, v?.[k]]))
    else if (f.kind === 'label') out[f.field] = [...v]
    else out[f.field] = v
  }
  return out
}

/**
 * The record a preset is written from: the code's initial record with the
 * preset's settings. Code 2 tells its two reply layouts apart by the reply's
 * length; a preset with `LevelMeterNew` stands for the longer one, so that a
 * paste onto a screen of the other layout sends what that screen takes.
 */
export function presetRecord(code: number, fields: PresetFields): Settings {
  const record = DeviceCodecs[code]?.setting() ?? {}
  for (const [k, v] of Object.entries(fields)) {
    record[k] = Array.isArray(v) ? [...v] : typeof v === 'object' ? { ...v } : v
  }
  if (code === 2) record._packlength = fields.LevelMeterNew !== undefined ? LONG_REPLY : LONG_REPLY - 1
  return record
}

/** One setting a screen reports differently from the preset. */
export interface PresetDifference {
  field: string
  want: number
  got: number | undefined
}

/**
 * The preset's settings that the screen's record, read back, does not hold.
 * Label bytes are left out: no monitor reports them, and so are the fields
 * of commands outside `groups` (when given). A setting the screen's layout
 * does not have (code 2's other level meter) is a difference, with nothing
 * read for it.
 */
export function presetDifferences(
  code: number,
  fields: PresetFields,
  state: Settings,
  groups?: readonly string[],
): PresetDifference[] {
  const content = PresetContents[code]
  if (!content) return []
  const out: PresetDifference[] = []
  for (const f of content.fields) {
    const want = fields[f.field]
    if (want === undefined || f.kind === 'label') continue
    if (f.kind === 'umd') {
      for (const k of UmdNames) {
        const w = (want as Record<string, number>)[k]
        const got = state[f.field]?.[k]
        if (w !== got) out.push({ field: `${f.field} ${k}`, want: w, got })
      }
      continue
    }
    if (groups && !groups.includes(commandOf(code, f.field) ?? '')) continue
    if (optional(content, f.field) && state[f.field] === undefined) {
      // The screen's layout has another field of the group in its place
      // (code 2's other level meter): the preset's value is not what it holds.
      const other = content.oneOf?.find((g) => g.includes(f.field))?.some((g) => g !== f.field && state[g] !== undefined)
      if (other) out.push({ field: f.field, want: want as number, got: undefined })
      continue
    }
    if (want !== state[f.field]) out.push({ field: f.field, want: want as number, got: state[f.field] })
  }
  return out
}

const commandsFound: Record<number, Record<string, string>> = {}

/**
 * The command of the code's copy list that writes each preset field: the one
 * whose data changes when the field does, as the codec builds it. A field no
 * command writes has none.
 */
export function presetFieldCommands(code: number): Record<string, string> {
  if (commandsFound[code]) return commandsFound[code]
  const codec = DeviceCodecs[code]
  const content = PresetContents[code]
  const out: Record<string, string> = {}
  if (!codec || !content) return out
  const layouts = code === 2 ? [LONG_REPLY, LONG_REPLY - 1] : [undefined]
  for (const length of layouts) {
    const base = codec.setting()
    if (length !== undefined) base._packlength = length
    for (const f of content.fields) {
      if (out[f.field]) continue
      const changed = { ...base }
      if (f.kind === 'number') changed[f.field] = base[f.field] === f.max ? f.min : f.max
      else if (f.kind === 'umd') changed[f.field] = Object.fromEntries(UmdNames.map((k) => [k, base[f.field]?.[k] === f.max ? f.min : f.max]))
      else changed[f.field] = new Array(16).fill(base[f.field]?.[0] === 65 ? 66 : 65)
      const cmd = content.cmds.find(
        (c) => JSON.stringify(codec.getCopyData(c, changed, base)) !== JSON.stringify(codec.getCopyData(c, base, base)),
      )
      if (cmd) out[f.field] = cmd
    }
  }
  commandsFound[code] = out
  return out
}

/** The command that writes a preset field of the code, if any. */
export function commandOf(code: number, field: string): string | undefined {
  return presetFieldCommands(code)[field]
}
