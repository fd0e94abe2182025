// Byte layouts as data. A layout is a list of entries, each naming one record
// field and where it sits in a byte array, so that a layout reads line by line
// like the device's own table. One reader and one writer walk every layout.
//
// Bit ranges count from bit 0, the least significant bit of a byte; `hi` is
// inclusive. Multi-byte numbers state their byte order in the entry.

import type { Settings } from '../codec'

/** A record field, or one key of a map field (`['UMDEN', 'UMD 1']`). */
export type FieldRef = string | readonly [map: string, key: string]

/** One place in a byte layout; `F` is the field's name as the layout spells it. */
export type Entry<F extends FieldRef = FieldRef> =
  /** The field is bits lo..hi of byte `index`. */
  | { kind: 'bits'; index: number; field: F; lo: number; hi: number }
  /** A text, one character per byte (the character code is the byte), untrimmed. */
  | { kind: 'text'; index: number; field: F & string; length: number }
  /** A list of byte values (addresses, label bytes). */
  | { kind: 'bytes'; index: number; field: F & string; length: number }
  /** A 16-bit number in two bytes, in the stated order. */
  | { kind: 'u16'; index: number; field: F & string; order: 'high-first' | 'low-first' }

export type Layout = readonly Entry[]

/** A command's data array: its fixed length and where each field goes. */
export interface Payload<E extends Entry = Entry> {
  length: number
  layout: readonly E[]
}

// Each constructor keeps the field's name as a literal type, so that the
// record type of a device code can be worked out from its layouts.
export const bits = <const F extends FieldRef>(index: number, field: F, lo: number, hi: number = lo) => ({
  kind: 'bits' as const,
  index,
  field,
  lo,
  hi,
})
export const byte = <const F extends FieldRef>(index: number, field: F) => bits(index, field, 0, 7)
export const text = <const F extends string>(index: number, field: F, length: number) => ({
  kind: 'text' as const,
  index,
  field,
  length,
})
export const bytes = <const F extends string>(index: number, field: F, length: number) => ({
  kind: 'bytes' as const,
  index,
  field,
  length,
})
export const u16 = <const F extends string>(index: number, field: F, order: 'high-first' | 'low-first') => ({
  kind: 'u16' as const,
  index,
  field,
  order,
})

/** The payload of `cmd` in a code's table of writes, if it has one. */
export function payloadOf(writes: Readonly<Record<string, Payload>>, cmd: string): Payload | undefined {
  return Object.hasOwn(writes, cmd) ? writes[cmd] : undefined
}

// The record type of a device code, worked out from the entries of its layouts:
// bit fields and 16-bit numbers hold a number, texts a string, byte lists an
// array of numbers, and a map field a number per key its entries name.
type EntryOf<L> = L extends readonly (infer E)[] ? E : never
type Named<E, K extends Entry['kind']> = E extends { kind: K; field: infer F extends string } ? F : never
type Mapped<E> = E extends { kind: 'bits'; field: readonly [infer M extends string, string] } ? M : never
type KeysOf<E, M extends string> = E extends { field: readonly [M, infer K extends string] } ? K : never

/** The fields that the entries `E` name, each with the type of its value. */
export type FieldsOf<E> = { [F in Named<E, 'bits'> | Named<E, 'u16'>]: number } & { [F in Named<E, 'text'>]: string } & {
  [F in Named<E, 'bytes'>]: number[]
} & { [M in Mapped<E>]: { [K in KeysOf<E, M>]: number } }

/** The entries of a layout, or of every payload of a table of writes. */
export type EntriesOf<L> = L extends readonly unknown[]
  ? EntryOf<L>
  : L extends Record<string, Payload>
    ? EntryOf<L[keyof L]['layout']>
    : never

/** The number of bytes an entry spans. */
export function span(e: Entry): number {
  switch (e.kind) {
    case 'bits':
      return 1
    case 'u16':
      return 2
    default:
      return e.length
  }
}

/** How many values a reply must hold for every entry of `layout` to be in it. */
export function layoutLength(layout: Layout): number {
  return Math.max(0, ...layout.map((e) => e.index + span(e)))
}

/** A copy of `layout` with every entry moved by `delta` bytes. */
export function shifted<E extends Entry>(layout: readonly E[], delta: number): E[] {
  return layout.map((e) => ({ ...e, index: e.index + delta }))
}

function getField(state: Settings, ref: FieldRef): unknown {
  if (typeof ref === 'string') return state[ref]
  return state[ref[0]]?.[ref[1]]
}

function setField(state: Settings, ref: FieldRef, value: unknown): void {
  if (typeof ref === 'string') {
    state[ref] = value
    return
  }
  const [map, key] = ref
  if (state[map] == null || typeof state[map] !== 'object') state[map] = {}
  state[map][key] = value
}

function deleteField(state: Settings, ref: FieldRef): void {
  if (typeof ref === 'string') {
    delete state[ref]
    return
  }
  const map = state[ref[0]]
  if (map != null && typeof map === 'object') delete map[ref[1]]
}

/** A record value as a whole number; anything that is no number counts as 0. */
function num(v: unknown): number {
  const n = Math.trunc(Number(v))
  return Number.isFinite(n) ? n : 0
}

function mask(e: { lo: number; hi: number }): number {
  return (1 << (e.hi - e.lo + 1)) - 1
}

/**
 * Sets the fields of `layout` from `data`. An entry whose bytes are not all in
 * `data` is removed from the record, so a short reply leaves its missing
 * fields absent instead of stale; values past the layout are ignored.
 */
export function readLayout(state: Settings, data: readonly number[], layout: Layout): void {
  for (const e of layout) {
    if (e.index + span(e) > data.length) {
      deleteField(state, e.field)
      continue
    }
    switch (e.kind) {
      case 'bits':
        setField(state, e.field, (data[e.index] >> e.lo) & mask(e))
        break
      case 'text':
        setField(state, e.field, String.fromCharCode(...data.slice(e.index, e.index + e.length)))
        break
      case 'bytes':
        setField(state, e.field, data.slice(e.index, e.index + e.length))
        break
      case 'u16': {
        const [a, b] = [data[e.index] & 0xff, data[e.index + 1] & 0xff]
        setField(state, e.field, e.order === 'high-first' ? (a << 8) | b : (b << 8) | a)
        break
      }
    }
  }
}

/**
 * Builds a `length`-byte array from the record. Every field is cut to its bit
 * range before it is shifted into place, so an out-of-range value cannot spill
 * into its neighbours; absent fields, and positions no entry covers, are 0.
 */
export function writeLayout(state: Settings, length: number, layout: Layout): number[] {
  const out = new Array<number>(length).fill(0)
  for (const e of layout) {
    switch (e.kind) {
      case 'bits':
        out[e.index] |= (num(getField(state, e.field)) & mask(e)) << e.lo
        break
      case 'text': {
        const s = String(getField(state, e.field) ?? '')
        for (let i = 0; i < e.length; i++) out[e.index + i] = i < s.length ? s.charCodeAt(i) & 0xff : 0
        break
      }
      case 'bytes': {
        const list = getField(state, e.field)
        for (let i = 0; i < e.length; i++) out[e.index + i] = Array.isArray(list) ? num(list[i]) & 0xff : 0
        break
      }
      case 'u16': {
        const v = num(getField(state, e.field))
        const [low, high] = [v & 0xff, (v >> 8) & 0xff]
        out[e.index] = e.order === 'high-first' ? high : low
        out[e.index + 1] = e.order === 'high-first' ? low : high
        break
      }
    }
  }
  return out.map((b) => b & 0xff)
}
