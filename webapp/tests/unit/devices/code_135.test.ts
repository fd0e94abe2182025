import { describe, expect, it } from 'vitest'
import codec from '../../../src/devices/code_135'
import { reply, textBytes, textOf } from './golden'

const SIG = textBytes('1080i50', 18)
const NAME = textBytes('Field 135', 16)

/** A reply whose bytes also set bits and bytes that code 135 does not use. */
const REPLY = reply(60, {
  0: [1, 2, 3, 4, 5, 6, 3],
  7: 0x37, // bits 4-5 unused (no multiview), Source 7
  8: 0x0b, // CenterMarker 1, MarkerColor 3
  9: 0x95, // AspectMarker 9, SafetyMarker 5
  10: 0x27, // AspectMat 2, Thickness 7
  11: 55, // Volume
  12: 0x3f, // bit 5 and bits 0-3 unused; LevelMeter 1
  13: 0xa5, // bits 4-7 unused; AudioLeftOut 5
  14: 0xff, // unused
  15: 0x91, // Freeze 1, Scan 1, Aspect 1
  16: 0x2c, // Vector 0, ColorBar 1, CheckField 3
  17: 0x16, // FalseColor 1, Timecode 1, HVDelay 2
  18: 0x4c, // Waveform 2, Histogram 1, Peaking 1, Exposure 0
  19: 0x25, // Overscan 1, FullMode 5
  20: 0x2f, // Tally 2, bits 0-3 unused (no UMD)
  21: SIG,
  39: NAME,
  55: [0xff, 0xff, 0xff, 0xff], // not read
})

const RECORD = {
  Brightness: 1,
  Contrast: 2,
  Saturation: 3,
  Tint: 4,
  Sharpness: 5,
  BackLight: 6,
  ColorTemp: 3,
  Source: 7,
  CenterMarker: 1,
  MarkerColor: 3,
  AspectMarker: 9,
  SafetyMarker: 5,
  AspectMat: 2,
  Thickness: 7,
  Volume: 55,
  LevelMeter: 1,
  AudioLeftOut: 5,
  Freeze: 1,
  Scan: 1,
  Aspect: 1,
  Vector: 0,
  ColorBar: 1,
  CheckField: 3,
  FalseColor: 1,
  Timecode: 1,
  HVDelay: 2,
  Waveform: 2,
  Histogram: 1,
  Peaking: 1,
  Exposure: 0,
  Overscan: 1,
  FullMode: 5,
  Tally: 2,
  sigForBuff: textOf(SIG),
  deviceName: textOf(NAME),
  isHDMI: true,
}

function readFresh(data: number[]) {
  const s = codec.setting()
  codec.read(s, data)
  return s
}

describe('code 135 read', () => {
  it('fills its fields and nothing from the bytes it does not use', () => {
    const s = readFresh(REPLY)
    expect(s).toMatchObject(RECORD)
    const unused = ['MVMode', 'AudioVector', 'AudioVectorCH', 'AudioRightOut', 'UMDEN', 'UMDColor', 'MV1Source']
    for (const f of [...unused, 'LevelMeterNew', '_packlength', 'isQuad']) expect(s).not.toHaveProperty(f)
  })

  it('starts with no fields at all', () => {
    expect(codec.setting()).toEqual({})
  })

  it('reads a reply that ends with the device name', () => {
    expect(readFresh(REPLY.slice(0, 55))).toMatchObject(RECORD)
  })

  it('leaves fields past a short reply absent', () => {
    const s = readFresh(REPLY)
    codec.read(s, REPLY.slice(0, 12))
    expect(s).toMatchObject({ Volume: 55, Source: 7, isHDMI: true })
    for (const gone of ['LevelMeter', 'Tally', 'sigForBuff', 'deviceName']) expect(s).not.toHaveProperty(gone)
  })

  it('isHDMI follows Source', () => {
    const s = readFresh(REPLY)
    s.Source = 0
    expect(s.isHDMI).toBe(false)
  })
})

describe('code 135 write', () => {
  it.each([
    { cmd: 'source', data: [7] },
    { cmd: 'picture', data: [1, 2, 3, 4, 5, 6, 3] },
    { cmd: 'marker', data: [0x0b, 0x95, 0x27] },
    { cmd: 'funcs', data: [0x91, 0x2c, 0x16, 0x4c, 0x25] },
    { cmd: 'audio', data: [55, 0x10, 5] },
    { cmd: 'umd', data: [0x20] },
  ])('$cmd', ({ cmd, data }) => {
    expect(codec.write(readFresh(REPLY), cmd)).toEqual(data)
  })

  it('source carries only the input, even with multiview fields in the record', () => {
    expect(codec.write({ Source: 0, MVMode: 1, MV1Source: 3 }, 'source')).toEqual([0])
  })

  it('umd carries only the tally, whatever UMD fields the record holds', () => {
    const s = { Tally: 3, UMDEN: { 'UMD 1': 1 }, UMDColor: { 'UMD 1': 6 }, UMDData: textBytes('X', 16), UMDFlag: 15 }
    expect(codec.write(s, 'umd')).toEqual([0x30])
  })

  it.each([
    { cmd: 'source', length: 1 },
    { cmd: 'picture', length: 7 },
    { cmd: 'marker', length: 3 },
    { cmd: 'funcs', length: 5 },
    { cmd: 'audio', length: 3 },
    { cmd: 'umd', length: 1 },
  ])('$cmd of a screen never read is $length zeros', ({ cmd, length }) => {
    expect(codec.write(codec.setting(), cmd)).toEqual(new Array(length).fill(0))
  })
})

describe('code 135 paste', () => {
  it.each(['picture', 'marker', 'funcs', 'source', 'audio', 'umd'])('%s sends the source write unchanged', (cmd) => {
    const source = readFresh(REPLY)
    expect(codec.getCopyData(cmd, source, codec.setting())).toEqual(codec.write(source, cmd))
  })

  it('pastes in the fixed order', () => {
    expect(codec.cmds).toEqual(['picture', 'marker', 'funcs', 'source', 'audio', 'umd'])
  })
})
