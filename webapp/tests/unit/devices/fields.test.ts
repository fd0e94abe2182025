import { describe, expect, it } from 'vitest'
import { bits, byte, bytes, readLayout, text, u16, writeLayout } from '../../../src/devices/code_2/fields'

// A small layout with one entry of each kind, packed as a device packs them.
const LAYOUT = [
  bits(0, 'High', 4, 7),
  bits(0, 'Low', 0, 3),
  byte(1, 'Level'),
  bits(2, ['Map', 'a'], 7),
  bits(2, ['Map', 'b'], 0, 2),
  u16(3, 'Big', 'high-first'),
  u16(5, 'Little', 'low-first'),
  bytes(7, 'List', 3),
  text(10, 'Name', 4),
]

const DATA = [0x9c, 200, 0x85, 0x01, 0x2c, 0x2c, 0x01, 1, 2, 3, 0x41, 0x00, 0xff, 0x42]
const RECORD = {
  High: 9,
  Low: 12,
  Level: 200,
  Map: { a: 1, b: 5 },
  Big: 300,
  Little: 300,
  List: [1, 2, 3],
  Name: 'A\0\u00ffB',
}

describe('layout reader and writer', () => {
  it('reads each kind of entry', () => {
    const s: Record<string, any> = {}
    readLayout(s, DATA, LAYOUT)
    expect(s).toEqual(RECORD)
  })

  it('writes the same bytes back', () => {
    expect(writeLayout(RECORD, DATA.length, LAYOUT)).toEqual(DATA)
  })

  it.each([
    { name: 'a nibble too large', field: { Low: 0x1f }, data: [0x0f] },
    { name: 'a single bit given 2', field: { Map: { a: 2 } }, data: [0, 0, 0] },
    { name: 'a byte given 300', field: { Level: 300 }, data: [0, 44] },
    { name: 'a 16-bit value above 65535', field: { Big: 0x1012c }, data: [0, 0, 0, 0x01, 0x2c] },
  ])('cuts $name to its own bits', ({ field, data }) => {
    const out = writeLayout(field, 14, LAYOUT)
    expect(out.slice(0, data.length)).toEqual(data)
    expect(out.every((b) => b >= 0 && b <= 255)).toBe(true)
  })

  it.each([
    { name: 'absent', value: undefined },
    { name: 'null', value: null },
    { name: 'not a number', value: 'x' },
  ])('writes an $name field as 0', ({ value }) => {
    expect(writeLayout({ High: value, Level: value, Big: value, List: value }, 14, LAYOUT)).toEqual(
      new Array(14).fill(0),
    )
  })

  it('pads a short list and a short text with zeros and cuts long ones', () => {
    const out = writeLayout({ List: [7], Name: 'ABCDEF' }, 14, LAYOUT)
    expect(out.slice(7)).toEqual([7, 0, 0, 0x41, 0x42, 0x43, 0x44])
  })

  it('removes every entry whose bytes are not all in the data', () => {
    const s: Record<string, any> = { ...RECORD, Map: { a: 1, b: 5 } }
    readLayout(s, DATA.slice(0, 4), LAYOUT)
    expect(s).toEqual({ High: 9, Low: 12, Level: 200, Map: { a: 1, b: 5 } })
  })
})
