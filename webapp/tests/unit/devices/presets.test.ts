import { describe, expect, it } from 'vitest'
import { DeviceCodecs } from '@/devices'
import type { Layout, Payload } from '@/devices/code_2/fields'
import { WRITES as W2 } from '@/devices/code_2'
import { WRITES as W6 } from '@/devices/code_6'
import { WRITES as W135 } from '@/devices/code_135'
import { WRITES as W138 } from '@/devices/code_138'
import { WRITES as W139 } from '@/devices/code_139/writes'
import {
  checkPresetFields,
  PresetContents,
  presetDifferences,
  presetFieldCommands,
  presetFieldsOf,
  presetRecord,
  type PresetFields,
} from '@/devices/presets'

const WRITES: Record<number, Record<string, Payload>> = { 2: W2, 6: W6, 135: W135, 138: W138, 139: W139 }

const fieldsOfLayout = (layout: Layout) => layout.map((e) => (typeof e.field === 'string' ? e.field : e.field[0]))

describe('what a preset holds', () => {
  // The table must follow the codecs: a field a paste writes and the preset
  // lacks would be written as 0 from every preset.
  it.each([2, 6, 135, 138, 139])('code %i: exactly the fields its copy list writes, but the UMD owner', (code) => {
    const content = PresetContents[code]
    expect(content.cmds).toEqual(DeviceCodecs[code].cmds)
    const written = new Set(content.cmds.flatMap((cmd) => fieldsOfLayout(WRITES[code][cmd].layout)))
    written.delete('UMDFlag') // a paste always sends 15: the label belongs to no UMD
    if (code === 2) written.add('LevelMeterNew') // the fourth audio value of the 60-value layout
    expect(new Set(content.fields.map((f) => f.field))).toEqual(written)
  })
})

/** A good code 2 preset of the 60-value layout. */
function good2(): PresetFields {
  const fields: PresetFields = {}
  for (const f of PresetContents[2].fields) {
    if (f.kind === 'number') fields[f.field] = f.min
    if (f.kind === 'umd') fields[f.field] = { 'UMD 1': 1, 'UMD 2': 0, 'UMD 3': 0, 'UMD 4': 0 }
    if (f.kind === 'label') fields[f.field] = [65, 66, ...new Array(14).fill(0)]
  }
  delete fields.LevelMeter
  return fields
}

describe('checking a preset', () => {
  const cases: Array<[string, number, (f: PresetFields) => unknown, string | undefined]> = [
    ['a good one', 2, (f) => f, undefined],
    ['the other level meter instead', 2, (f) => ({ ...f, LevelMeterNew: undefined, LevelMeter: 1 }), undefined],
    ['an unknown code', 7, (f) => f, 'Presets are not made for device code {code}'],
    ['no object', 2, () => [1, 2], 'The preset holds no settings'],
    ['a field missing', 2, (f) => ({ ...f, Volume: undefined }), '{field} is missing'],
    ['a field of another code', 2, (f) => ({ ...f, VerticalScreen: 0 }), '{field} is not a setting of device code {code}'],
    ['a number above its range', 2, (f) => ({ ...f, Brightness: 101 }), '{field} is {value}, outside {min} to {max}'],
    ['a number below its range', 2, (f) => ({ ...f, Thickness: 0 }), '{field} is {value}, outside {min} to {max}'],
    ['a fraction', 2, (f) => ({ ...f, Volume: 2.5 }), '{field} is {value}, outside {min} to {max}'],
    ['a text for a number', 2, (f) => ({ ...f, Volume: '7' }), '{field} is {value}, outside {min} to {max}'],
    ['both level meters', 2, (f) => ({ ...f, LevelMeter: 0 }), 'The preset must hold exactly one of {fields}'],
    ['a UMD missing', 2, (f) => ({ ...f, UMDEN: { 'UMD 1': 1 } }), '{field} must list UMD 1 to UMD 4'],
    ['a UMD colour out of range', 2, (f) => ({ ...f, UMDColor: { 'UMD 1': 7, 'UMD 2': 0, 'UMD 3': 0, 'UMD 4': 0 } }), '{field} is {value}, outside {min} to {max}'],
    ['a label byte not printable', 2, (f) => ({ ...f, UMDData: [7, ...new Array(15).fill(0)] }), '{field} must be 16 character codes, each 0 or 32 to 126'],
    ['a short label', 2, (f) => ({ ...f, UMDData: [65] }), '{field} must be 16 character codes, each 0 or 32 to 126'],
  ]
  it.each(cases)('%s', (_name, code, change, key) => {
    const fields = JSON.parse(JSON.stringify(change(good2())))
    expect(checkPresetFields(code, fields)?.key).toBe(key)
  })

  it('names the field and the range', () => {
    expect(checkPresetFields(138, { ...presetFieldsOf(138, { colortemp: 1 }) })?.params).toEqual({ field: 'Brightness' })
    const p = checkPresetFields(2, { ...good2(), Thickness: 16 })
    expect(p?.params).toEqual({ field: 'Thickness', value: '16', min: 1, max: 15 })
  })
})

describe('a preset taken from a record and written back', () => {
  it('keeps only the preset fields of the record', () => {
    const state = { ...good2(), Brightness: 61, sigForBuff: 'x', deviceName: 'y', UMDFlag: 2, _packlength: 60, MAC: [1] }
    const fields = presetFieldsOf(2, state)!
    expect(fields.Brightness).toBe(61)
    expect(Object.keys(fields)).not.toContain('sigForBuff')
    expect(Object.keys(fields)).not.toContain('UMDFlag')
    expect(Object.keys(fields)).not.toContain('_packlength')
    expect(checkPresetFields(2, fields)).toBeUndefined()
  })

  // A preset of the 60-value layout pasted onto a screen of the shorter one
  // sends three audio values, as a paste between such screens does.
  it('code 2: the preset stands for its layout when written onto a screen of either', () => {
    const codec = DeviceCodecs[2]
    const long = presetRecord(2, { ...good2(), Volume: 40, LevelMeterNew: 3 })
    const shortTarget = { _packlength: 59, LevelMeter: 1 }
    const longTarget = { _packlength: 60, LevelMeterNew: 2 }
    expect(codec.getCopyData('audio', long, shortTarget)).toEqual([40, 0, 0])
    expect(codec.getCopyData('audio', long, longTarget)).toEqual([40, 0, 0, 3])
    const short = presetRecord(2, { ...good2(), LevelMeterNew: undefined, LevelMeter: 1, Volume: 40 } as unknown as PresetFields)
    expect(codec.getCopyData('audio', short, longTarget)).toEqual([40, 0x10, 0, 2])
  })

  it('tells the fields a screen reads back differently, but not the label bytes no monitor reports', () => {
    const preset = good2()
    const back = { ...JSON.parse(JSON.stringify(preset)), Brightness: 3, UMDData: new Array(16).fill(0) }
    back.UMDColor['UMD 2'] = 5
    expect(presetDifferences(2, preset, back)).toEqual([
      { field: 'Brightness', want: 0, got: 3 },
      { field: 'UMDColor UMD 2', want: 0, got: 5 },
    ])
    // A screen of the other layout holds no LevelMeterNew: its level meter is not the preset's.
    delete back.LevelMeterNew
    back.LevelMeter = 1
    expect(presetDifferences(2, preset, back)).toEqual([
      { field: 'Brightness', want: 0, got: 3 },
      { field: 'LevelMeterNew', want: 0, got: undefined },
      { field: 'UMDColor UMD 2', want: 0, got: 5 },
    ])
  })

  it.each([
    ['picture', 'Brightness'],
    ['marker', 'Thickness'],
    ['funcs', 'Peaking'],
    ['source', 'MV2Source'],
    ['audio', 'LevelMeterNew'],
    ['umd', 'Tally'],
  ])('code 2: the "%s" command writes %s, and only its fields are compared when it alone is chosen', (cmd, field) => {
    expect(presetFieldCommands(2)[field]).toBe(cmd)
    const preset = good2()
    const back = { ...JSON.parse(JSON.stringify(preset)), [field]: 1 + (preset[field] as number) }
    expect(presetDifferences(2, preset, back, [cmd]).map((d) => d.field)).toEqual([field])
    expect(presetDifferences(2, preset, back, PresetContents[2].cmds.filter((c) => c !== cmd))).toEqual([])
  })

  it.each([2, 6, 135, 138, 139])('code %i: every field of a preset has the command that writes it', (code) => {
    const commands = presetFieldCommands(code)
    for (const f of PresetContents[code].fields) {
      if (f.kind === 'label') continue
      expect(PresetContents[code].cmds, f.field).toContain(commands[f.field])
    }
  })
})
