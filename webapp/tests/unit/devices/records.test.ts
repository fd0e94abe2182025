// The record type of each device code comes from its layouts: a field that no
// layout of the code names is refused by the type check (each line below that
// expects an error fails `npm run typecheck` the day it compiles), and the
// preset tables name only fields that the layouts really carry.
import { describe, expect, expectTypeOf, it } from 'vitest'
import type { Entry, Payload } from '@/devices/code_2/fields'
import { READ_LONG, READ_SHORT, WRITES as WRITES_2 } from '@/devices/code_2'
import { READ as READ_6, WRITES as WRITES_6 } from '@/devices/code_6'
import { READ as READ_135, WRITES as WRITES_135 } from '@/devices/code_135'
import { READ as READ_138, WRITES as WRITES_138 } from '@/devices/code_138'
import { READ as READ_139 } from '@/devices/code_139/reply'
import { WRITES as WRITES_139 } from '@/devices/code_139/writes'
import { PresetContents, type PresetContent } from '@/devices/presets'
import type { DeviceRecord, FieldName } from '@/devices/records'
import type { usePanel } from '@/composables/usePanel'

describe('a record type per device code', () => {
  it('gives each field the type of its layout entry', () => {
    expectTypeOf<DeviceRecord<138>['Freeze']>().toEqualTypeOf<number>()
    expectTypeOf<DeviceRecord<138>['deviceName']>().toEqualTypeOf<string>()
    expectTypeOf<DeviceRecord<139>['IPAddress']>().toEqualTypeOf<number[]>()
    expectTypeOf<DeviceRecord<2>['UMDEN']>().toEqualTypeOf<{ 'UMD 1': number; 'UMD 2': number; 'UMD 3': number; 'UMD 4': number }>()
    expectTypeOf<DeviceRecord<2>['isQuad']>().toEqualTypeOf<boolean>()
    // Field names are the layouts' own, case included.
    expectTypeOf<'colortemp'>().toExtend<FieldName<138>>()
    expectTypeOf<'ColorTemp'>().not.toExtend<FieldName<138>>()
    expectTypeOf<'Tint'>().not.toExtend<FieldName<138>>()
    expectTypeOf<'Tint'>().toExtend<FieldName<139>>()
  })

  it('refuses a field no layout of the code names, in a panel and in a preset table', () => {
    type Panel138 = ReturnType<typeof usePanel<138>>
    const misspelt = (p: Panel138) => {
      // @ts-expect-error code 138 has `Freeze`, not `Freez`
      p.Sett.value.Freez = 1
      // @ts-expect-error code 138's colour temperature is `colortemp`
      p.write('picture', { ColorTemp: 2 })
      p.write('picture', { colortemp: 2 })
    }
    const table: PresetContent<FieldName<138>> = {
      cmds: ['picture'],
      // @ts-expect-error code 138 has no `Tint`
      fields: [{ kind: 'number', field: 'Tint', min: 0, max: 100 }],
    }
    expect(typeof misspelt).toBe('function')
    expect(table.cmds).toEqual(['picture'])
  })
})

/** Every field name the entries of a code's layouts carry (a map field by its map's name). */
function layoutFields(...layouts: ReadonlyArray<readonly Entry[]>): Set<string> {
  return new Set(layouts.flat().map((e) => (typeof e.field === 'string' ? e.field : e.field[0])))
}
const writesOf = (w: Record<string, Payload>) => Object.values(w).map((p) => p.layout)

describe('the preset tables', () => {
  it.each([
    { code: 2, fields: layoutFields(READ_LONG, READ_SHORT, ...writesOf(WRITES_2)) },
    { code: 6, fields: layoutFields(READ_6, ...writesOf(WRITES_6)) },
    { code: 135, fields: layoutFields(READ_135, ...writesOf(WRITES_135)) },
    { code: 138, fields: layoutFields(READ_138, ...writesOf(WRITES_138)) },
    { code: 139, fields: layoutFields(READ_139, ...writesOf(WRITES_139)) },
  ])('of code $code name only fields its layouts carry', ({ code, fields }) => {
    const unknown = PresetContents[code].fields.map((f) => f.field).filter((f) => !fields.has(f))
    expect(unknown).toEqual([])
  })
})
