import { describe, expect, it } from 'vitest'
import { computed, reactive } from 'vue'
import codec from '../../../src/devices/code_2'
import { reply, textBytes, textOf } from './golden'

// The input signal text with a byte above 127 and trailing zeros: the record
// keeps 18 characters, one per byte, the zeros as NUL characters.
const SIG = [...textBytes('1080p59.94', 12), 0xe4, 0xb8, 0, 0, 0, 0]
const NAME = textBytes('Studio A', 16)

/** The 60-value reply: every field set to a value that fills its bit range differently. */
const LONG = reply(60, {
  0: [10, 20, 30, 40, 50, 60, 5],
  7: 0x13, // MVMode 1, Source 3
  8: 0x0c, // CenterMarker 1, MarkerColor 4
  9: 0xa6, // AspectMarker 10, SafetyMarker 6
  10: 0x7f, // AspectMat 7, Thickness 15
  11: 77, // Volume
  12: 0x37, // AudioVector 1, bit 4 (not read in this layout), AudioVectorCH 7
  13: 0xf9, // AudioRightOut 15, AudioLeftOut 9
  14: 0x04, // LevelMeterNew 4
  15: 0xa8, // Freeze 1, Scan 2, Aspect 8
  16: 0xd0, // Vector 1, ColorBar 2, CheckField 4
  17: 0x4b, // FalseColor 4, Timecode 2, HVDelay 3
  18: 0x9d, // Waveform 4, Histogram 3, Peaking 1, Exposure 1
  19: 0x20, // Overscan 1
  20: 0x3e, // Tally 3, UMD 1 on, colour 6
  21: SIG,
  39: NAME,
  55: 0xd2, // UMD 3 on, colour 5; UMD 2 off, colour 2
  56: 0x09, // UMD 4 on, colour 1
  57: 0x52, // MV1Source 2, MV2Source 5
  58: 0x14, // MV3Source 4, MV4Source 1
  59: 0xee, // ignored
})

/** The same state in the older layout: no byte 14, everything after it one lower. */
const SHORT = [...LONG.slice(0, 14), ...LONG.slice(15)]

const COMMON = {
  Brightness: 10,
  Contrast: 20,
  Saturation: 30,
  Tint: 40,
  Sharpness: 50,
  BackLight: 60,
  ColorTemp: 5,
  MVMode: 1,
  Source: 3,
  CenterMarker: 1,
  MarkerColor: 4,
  AspectMarker: 10,
  SafetyMarker: 6,
  AspectMat: 7,
  Thickness: 15,
  Volume: 77,
  AudioVector: 1,
  AudioVectorCH: 7,
  AudioRightOut: 15,
  AudioLeftOut: 9,
  Freeze: 1,
  Scan: 2,
  Aspect: 8,
  Vector: 1,
  ColorBar: 2,
  CheckField: 4,
  FalseColor: 4,
  Timecode: 2,
  HVDelay: 3,
  Waveform: 4,
  Histogram: 3,
  Peaking: 1,
  Exposure: 1,
  Overscan: 1,
  Tally: 3,
  UMDEN: { 'UMD 1': 1, 'UMD 2': 0, 'UMD 3': 1, 'UMD 4': 1 },
  UMDColor: { 'UMD 1': 6, 'UMD 2': 2, 'UMD 3': 5, 'UMD 4': 1 },
  sigForBuff: textOf(SIG),
  deviceName: textOf(NAME),
  MV1Source: 2,
  MV2Source: 5,
  MV3Source: 4,
  MV4Source: 1,
  isQuad: true,
  isHDMI: false,
}

function readFresh(data: number[]) {
  const s = codec.setting()
  codec.read(s, data)
  return s
}

describe('code 2 read', () => {
  it.each([
    { name: '60 values', data: LONG, extra: { _packlength: 60, LevelMeterNew: 4 }, absent: 'LevelMeter' },
    { name: '59 values', data: SHORT, extra: { _packlength: 59, LevelMeter: 1 }, absent: 'LevelMeterNew' },
    { name: '61 values', data: [...SHORT, 0, 0], extra: { _packlength: 61, LevelMeter: 1 }, absent: 'LevelMeterNew' },
  ])('$name fills every field of its layout', ({ data, extra, absent }) => {
    const s = readFresh(data)
    expect(s).toMatchObject({ ...COMMON, ...extra })
    expect(s).not.toHaveProperty(absent)
  })

  it('keeps the texts byte for byte, NULs and bytes above 127 included', () => {
    const s = readFresh(LONG)
    expect(s.sigForBuff).toHaveLength(18)
    expect(s.sigForBuff).toBe('1080p59.94\0\0\u00e4\u00b8\0\0\0\0')
    expect(s.deviceName).toBe('Studio A\0\0\0\0\0\0\0\0')
  })

  it('swaps the level meter field when the layout changes', () => {
    const s = readFresh(LONG)
    codec.read(s, SHORT)
    expect(s).not.toHaveProperty('LevelMeterNew')
    expect(s.LevelMeter).toBe(1)
    codec.read(s, LONG)
    expect(s).not.toHaveProperty('LevelMeter')
    expect(s.LevelMeterNew).toBe(4)
  })

  it('leaves fields past a short reply absent, also when an earlier reply had set them', () => {
    const s = readFresh(SHORT)
    codec.read(s, SHORT.slice(0, 19))
    expect(s).toMatchObject({ _packlength: 19, Volume: 77, LevelMeter: 1, Overscan: 1 })
    for (const gone of ['Tally', 'sigForBuff', 'deviceName', 'MV4Source']) expect(s).not.toHaveProperty(gone)
    expect(s.UMDEN).toEqual({})
  })
})

describe('code 2 derived flags', () => {
  it.each([
    { name: 'quad, SDI', at: { 7: 0x10 }, isQuad: true, isHDMI: false },
    { name: 'off, HDMI', at: { 7: 0x07 }, isQuad: false, isHDMI: true },
    { name: 'mode 2 is no quad', at: { 7: 0x20 }, isQuad: false, isHDMI: false },
  ])('$name', ({ at, isQuad, isHDMI }) => {
    expect(readFresh(reply(60, at))).toMatchObject({ isQuad, isHDMI })
  })

  it('follow a page changing their fields through the reactive record', () => {
    const s = reactive(readFresh(reply(60, {})))
    const quad = computed(() => s.isQuad)
    const hdmi = computed(() => s.isHDMI)
    expect([quad.value, hdmi.value]).toEqual([false, false])
    s.MVMode = 1
    s.Source = 7
    expect([quad.value, hdmi.value]).toEqual([true, true])
  })

  it('follow a read made through the reactive record', () => {
    const s = reactive(codec.setting())
    const quad = computed(() => s.isQuad)
    const hdmi = computed(() => s.isHDMI)
    expect([quad.value, hdmi.value]).toEqual([false, false])
    codec.read(s, reply(60, { 7: 0x17 }))
    expect([quad.value, hdmi.value]).toEqual([true, true])
  })

  it('are restored by the next read on a record copied by value', () => {
    const s = { ...readFresh(reply(60, {})) }
    codec.read(s, reply(60, {}))
    s.MVMode = 1
    expect(s.isQuad).toBe(true)
  })
})

describe('code 2 write', () => {
  const long = () => readFresh(LONG)
  const short = () => readFresh(SHORT)
  it.each([
    { cmd: 'source', state: long, data: [0x13, 0x52, 0x14] },
    { cmd: 'picture', state: long, data: [10, 20, 30, 40, 50, 60, 5] },
    { cmd: 'marker', state: long, data: [0x0c, 0xa6, 0x7f] },
    { cmd: 'funcs', state: long, data: [0xa8, 0xd0, 0x4b, 0x9d, 0x20] },
    { cmd: 'audio', state: long, data: [77, 0x27, 0xf9, 4] },
    { cmd: 'audio', state: short, data: [77, 0x37, 0xf9] },
  ])('$cmd from a $state.name record', ({ cmd, state, data }) => {
    expect(codec.write(state(), cmd)).toEqual(data)
  })

  it('umd carries tally, the four UMDs, the label bytes and the flag', () => {
    const s = readFresh(LONG)
    s.UMDData = textBytes('CAM 1', 16)
    s.UMDFlag = 2
    expect(codec.write(s, 'umd')).toEqual([0x3e, ...textBytes('CAM 1', 16), 0xd2, 0x29])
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
    expect(codec.write(readFresh(LONG), cmd)).toEqual([])
  })
})

describe('code 2 paste', () => {
  const withMeter = (data: number[], meter: number) => {
    const s = readFresh(data)
    if (s.LevelMeterNew !== undefined) s.LevelMeterNew = meter
    return s
  }

  it.each([
    { name: '60 onto 59 sends three values', from: LONG, to: SHORT, data: [77, 0x27, 0xf9] },
    { name: '59 onto 60 keeps the target level meter', from: SHORT, to: LONG, data: [77, 0x37, 0xf9, 2] },
    { name: '60 onto 60 sends the source write', from: LONG, to: LONG, data: [77, 0x27, 0xf9, 4] },
    { name: '59 onto 59 sends the source write', from: SHORT, to: SHORT, data: [77, 0x37, 0xf9] },
  ])('audio: $name', ({ from, to, data }) => {
    expect(codec.getCopyData('audio', withMeter(from, 4), withMeter(to, 2))).toEqual(data)
  })

  it('audio onto a screen never read sends the source write', () => {
    expect(codec.getCopyData('audio', readFresh(LONG), codec.setting())).toEqual([77, 0x27, 0xf9, 4])
  })

  it('umd forces the flag to 15 and leaves the source record alone', () => {
    const source = readFresh(LONG)
    source.UMDData = textBytes('CAM 1', 16)
    source.UMDFlag = 1
    expect(codec.getCopyData('umd', source, readFresh(SHORT))).toEqual([0x3e, ...textBytes('CAM 1', 16), 0xd2, 0xf9])
    expect(source.UMDFlag).toBe(1)
  })

  it.each(['picture', 'marker', 'funcs', 'source'])('%s sends the source write', (cmd) => {
    const source = readFresh(LONG)
    expect(codec.getCopyData(cmd, source, readFresh(SHORT))).toEqual(codec.write(source, cmd))
  })

  it('pastes in the fixed order', () => {
    expect(codec.cmds).toEqual(['picture', 'marker', 'funcs', 'source', 'audio', 'umd'])
  })
})
