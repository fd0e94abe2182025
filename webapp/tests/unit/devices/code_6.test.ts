import { describe, expect, it } from 'vitest'
import codec from '../../../src/devices/code_6'
import { reply, textBytes, textOf } from './golden'

const SIG = textBytes('2160p50', 18)
const NAME = textBytes('Rig 6', 16)

/** A reply whose bytes also set bits that code 6 does not use, to show they are ignored. */
const REPLY = reply(60, {
  0: [11, 22, 33, 44, 55, 66, 4],
  7: 0xb2, // MVMode 5, VerticalScreen 1, Source 2
  8: 0x0a, // CenterMarker 1, MarkerColor 2
  9: 0x83, // AspectMarker 8, SafetyMarker 3
  10: 0x35, // AspectMat 3, Thickness 5
  11: 90, // Volume
  12: 0x34, // bit 5 unused; LevelMeter 1, AudioSource 4
  13: 0xff, // unused
  14: 0xff, // unused
  15: 0xb7, // Freeze 1, bits 4-5 unused, Aspect 7
  16: 0xff, // unused
  17: 0x3f, // FalseColor 3, bits 0-3 unused
  18: 0xf1, // bits 5-7 unused, Histogram 2, Peaking 0, Exposure 1
  19: 0x27, // Overscan 1, bits 0-2 unused
  20: 0x1b, // Tally 1, UMD 1 on, colour 3
  21: SIG,
  39: NAME,
  55: 0x6c, // UMD 3 off, colour 6; UMD 2 on, colour 4
  56: 0x05, // UMD 4 off, colour 5
  57: 0x31, // MV1Source 1, MV2Source 3
  58: 0x05, // MV3Source 5, MV4Source 0
})

const RECORD = {
  _packlength: 60,
  Brightness: 11,
  Contrast: 22,
  Saturation: 33,
  Tint: 44,
  Sharpness: 55,
  BackLight: 66,
  ColorTemp: 4,
  MVMode: 5,
  VerticalScreen: 1,
  Source: 2,
  CenterMarker: 1,
  MarkerColor: 2,
  AspectMarker: 8,
  SafetyMarker: 3,
  AspectMat: 3,
  Thickness: 5,
  Volume: 90,
  LevelMeter: 1,
  AudioSource: 4,
  Freeze: 1,
  Aspect: 7,
  FalseColor: 3,
  Histogram: 2,
  Peaking: 0,
  Exposure: 1,
  Overscan: 1,
  Tally: 1,
  UMDEN: { 'UMD 1': 1, 'UMD 2': 1, 'UMD 3': 0, 'UMD 4': 0 },
  UMDColor: { 'UMD 1': 3, 'UMD 2': 4, 'UMD 3': 6, 'UMD 4': 5 },
  sigForBuff: textOf(SIG),
  deviceName: textOf(NAME),
  MV1Source: 1,
  MV2Source: 3,
  MV3Source: 5,
  MV4Source: 0,
  isQuad: true,
}

function readFresh(data: number[]) {
  const s = codec.setting()
  codec.read(s, data)
  return s
}

describe('code 6 read', () => {
  it('fills its fields and nothing from the bytes it does not use', () => {
    const s = readFresh(REPLY)
    expect(s).toMatchObject(RECORD)
    const unused = ['Scan', 'Vector', 'ColorBar', 'CheckField', 'Timecode', 'HVDelay', 'Waveform', 'FullMode']
    for (const f of [...unused, 'AudioVector', 'AudioLeftOut', 'AudioRightOut', 'LevelMeterNew', 'isHDMI'])
      expect(s).not.toHaveProperty(f)
  })

  it.each([
    { mode: 5, isQuad: true },
    { mode: 1, isQuad: false },
    { mode: 0, isQuad: false },
  ])('MVMode $mode gives isQuad $isQuad, also when a page sets it', ({ mode, isQuad }) => {
    expect(readFresh(reply(60, { 7: mode << 5 })).isQuad).toBe(isQuad)
    const s = readFresh(reply(60, {}))
    s.MVMode = mode
    expect(s.isQuad).toBe(isQuad)
  })
})

describe('code 6 write', () => {
  // Fields of code 2's layout that this code lacks must not reach the reserved values.
  const foreign = { Scan: 2, Vector: 1, ColorBar: 2, CheckField: 4, Timecode: 2, HVDelay: 3, Waveform: 4, AudioLeftOut: 9 }

  it.each([
    { cmd: 'source', data: [0xb2, 0x31, 0x05] },
    { cmd: 'picture', data: [11, 22, 33, 44, 55, 66, 4] },
    { cmd: 'marker', data: [0x0a, 0x83, 0x35] },
    { cmd: 'funcs', data: [0x87, 0, 0x30, 0x11, 0x20] },
    { cmd: 'audio', data: [90, 0x14, 0] },
  ])('$cmd', ({ cmd, data }) => {
    expect(codec.write(readFresh(REPLY), cmd)).toEqual(data)
    expect(codec.write(Object.assign(readFresh(REPLY), foreign), cmd)).toEqual(data)
  })

  it('umd uses the 19-value layout', () => {
    const s = readFresh(REPLY)
    s.UMDData = textBytes('ISO', 16)
    s.UMDFlag = 15
    expect(codec.write(s, 'umd')).toEqual([0x1b, ...textBytes('ISO', 16), 0x6c, 0xf5])
  })

  it.each([
    { cmd: 'source', length: 3 },
    { cmd: 'picture', length: 7 },
    { cmd: 'marker', length: 3 },
    { cmd: 'funcs', length: 5 },
    { cmd: 'audio', length: 3 },
    { cmd: 'umd', length: 19 },
  ])('$cmd of a screen never read is $length zeros', ({ cmd, length }) => {
    expect(codec.write(codec.setting(), cmd)).toEqual(new Array(length).fill(0))
  })

  it.each(['display', 'frame', 'port', 'gpi', 'system'])('builds nothing for %s', (cmd) => {
    expect(codec.write(readFresh(REPLY), cmd)).toEqual([])
  })
})

describe('code 6 paste', () => {
  it.each(['picture', 'marker', 'funcs', 'source', 'audio'])('%s sends the source write unchanged', (cmd) => {
    const source = readFresh(REPLY)
    expect(codec.getCopyData(cmd, source, codec.setting())).toEqual(codec.write(source, cmd))
  })

  // The owner nibble says whose label the 16 bytes are; a paste must not
  // overwrite a label of the target with text the monitor never reported.
  it.each([
    { name: 'a screen whose labels were never edited', flag: undefined, text: '' },
    { name: 'a screen whose UMD 3 label was just sent', flag: 2, text: 'ISO' },
  ])('umd from $name carries the UMDs but gives the label bytes no owner', ({ flag, text }) => {
    const source = readFresh(REPLY)
    source.UMDData = textBytes(text, 16)
    if (flag !== undefined) source.UMDFlag = flag
    expect(codec.getCopyData('umd', source, codec.setting())).toEqual([0x1b, ...textBytes(text, 16), 0x6c, 0xf5])
    expect(source.UMDFlag).toBe(flag)
  })

  it('pastes in the fixed order', () => {
    expect(codec.cmds).toEqual(['picture', 'marker', 'funcs', 'source', 'audio', 'umd'])
  })
})
