// The record of a screen of each device code, as its panels and presets see
// it: the fields its layouts name, each with the type of its value. A field
// name that no layout of the code has is a type error.

import type { Record2 } from './code_2'
import type { Record6 } from './code_6'
import type { Record135 } from './code_135'
import type { Record138 } from './code_138'
import type { Record139 } from './code_139'

/** What the store adds to any record: the device's address, once read. */
interface Known {
  MAC?: number[]
}

export interface DeviceRecords {
  2: Record2 & Known
  6: Record6 & Known
  135: Record135 & Known
  138: Record138 & Known
  139: Record139 & Known
}

export type DeviceCode = keyof DeviceRecords

/** The record of a screen of device code `C`. */
export type DeviceRecord<C extends DeviceCode> = DeviceRecords[C]

/** A field of the record of device code `C`. */
export type FieldName<C extends DeviceCode> = keyof DeviceRecords[C] & string

/** A field of the record of device code `C` that holds a number. */
export type NumberField<C extends DeviceCode> = {
  [K in FieldName<C>]: DeviceRecords[C][K] extends number ? K : never
}[FieldName<C>]
