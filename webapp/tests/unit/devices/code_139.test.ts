import { describe, expect, it } from 'vitest'
import codec from '../../../src/devices/code_139'
import { reply, textBytes, textOf } from './golden'

const SIG = textBytes('2160p59.94 12G', 18)
const NAME = textBytes('Grade 139', 16)
const SERIAL = 'SN2024-0000139ABCDEF'
const MAC = [0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e]

const REPLY = reply(144, {
  0: 0xb0, // InputSelect 16, MVMode 1, ImageDivision 2
  1: 0x35, // MV1Source 5, MV2Source 3
  2: 0x40, // MV3Source 0, MV4Source 4
  3: [91, 92, 93, 94, 95, 96], // Brightness … BackLight
  9: 0x1d, // ColorTemp 13, ColorTempCopy 1
  10: 0x8c, // MarkerColor 4, CenterMarker 1, CenterMarkerSize 2
  11: 0xa6, // SafetyMarker 6, AspectMarker 10
  12: 0x7f, // Thickness 15, AspectMat 7
  13: 42, // Volume
  14: 0x27, // VectorCH 7, AudioVector 1
  15: 0x3c, // AudioLeftOut 12, AudioRightOut 3
  16: 0x3c, // LevelMeter 4, AudioSource 7
  17: 0xa8, // Aspect 8, Scan 2, Freeze 1
  18: 0x90, // CheckField 4, Vector 1
  19: 0x49, // HVDelay 1, TimeCode 2, FalseColor 4
  20: 0x9b, // Exposure 1, FalseColorTable 1, Peaking 0, Histogram 3, Waveform 4
  21: 0xa4, // PeakingColor 4, Overscan 1, Transparency 2
  22: 0x2d, // UMD 1 colour 5, on; Tally 2
  23: 0xe3, // UMD 2 colour 3, off; UMD 3 colour 6, on
  24: 0x0a, // UMD 4 colour 2, on
  25: SIG,
  43: NAME,
  59: 0xd7, // TransferMatrix 3, ColorSpace 5, YCCRGBRange 2, VPIDHDMIAuto 1
  60: 0xd6, // CameraLog 2, SystemGamma 5, EOTFGamma 6
  61: 0x86, // UserLog 6, DefLog 16
  62: [250, 128, 7], // RedGain, GreenGain, BlueGain
  65: [1, 44], // RedOffset 300, high byte first
  67: [1, 255], // GreenOffset 511
  69: [1, 0], // BlueOffset 256
  71: [0x0f, 0x00], // UserMarkerH1 3840
  73: [0x00, 0x01], // UserMarkerH2 1
  75: [0x08, 0x70], // UserMarkerV1 2160
  77: [0x04, 0x38], // UserMarkerV2 1080
  79: 0xe0, // FrameLineWidth 7
  80: 0x8c, // MV2FrameLineColor 3, MV1FrameLineColor 4
  81: 0x44, // MV4FrameLineColor 1, MV3FrameLineColor 2
  82: [100, 50, 90], // PeakingLevel, ExposureLevel, Zoom
  85: 0xc4, // DHCP 1, RSType 2, BaudRate 1 (bits 2-3)
  86: 126, // RSID
  87: [192, 168, 1, 10],
  91: [255, 255, 255, 0],
  95: [192, 168, 1, 1],
  99: MAC,
  105: textBytes(SERIAL, 20),
  125: [30, 70], // UMDHPos, UMDVPos
  127: [0, 1, 2, 3, 28, 29, 30, 31], // GPIS
  135: 0xea, // ColorBar 2, TestPattern 10, SFP 1, Language 1
  136: 0xa6, // Fan 2, OSDTransparency 1, OSDTimer 2, ColorBarMode 2
  137: 0x6f, // BackColor 1, ComparisonEn 3, ColorCalibration 1, InfoTransparency 2, InfoWindow 1
  138: 0xf0, // KnobConfig 7, Reset 1
  139: [11, 22, 33, 44], // OSDHPosition, OSDVPosition, InfoWindowHPos, InfoWindowVPos
  143: 0x99, // ignored
})

const RECORD = {
  InputSelect: 16,
  MVMode: 1,
  ImageDivision: 2,
  MV1Source: 5,
  MV2Source: 3,
  MV3Source: 0,
  MV4Source: 4,
  Brightness: 91,
  Contrast: 92,
  Saturation: 93,
  Tint: 94,
  Sharpness: 95,
  BackLight: 96,
  ColorTemp: 13,
  ColorTempCopy: 1,
  MarkerColor: 4,
  CenterMarker: 1,
  CenterMarkerSize: 2,
  SafetyMarker: 6,
  AspectMarker: 10,
  Thickness: 15,
  AspectMat: 7,
  Volume: 42,
  VectorCH: 7,
  AudioVector: 1,
  AudioLeftOut: 12,
  AudioRightOut: 3,
  LevelMeter: 4,
  AudioSource: 7,
  Aspect: 8,
  Scan: 2,
  Freeze: 1,
  CheckField: 4,
  Vector: 1,
  HVDelay: 1,
  TimeCode: 2,
  FalseColor: 4,
  Exposure: 1,
  FalseColorTable: 1,
  Peaking: 0,
  Histogram: 3,
  Waveform: 4,
  PeakingColor: 4,
  Overscan: 1,
  Transparency: 2,
  Tally: 2,
  UMDEN: { 'UMD 1': 1, 'UMD 2': 0, 'UMD 3': 1, 'UMD 4': 1 },
  UMDColor: { 'UMD 1': 5, 'UMD 2': 3, 'UMD 3': 6, 'UMD 4': 2 },
  UMDData: new Array(16).fill(0),
  sigForBuff: textOf(SIG),
  deviceName: textOf(NAME),
  TransferMatrix: 3,
  ColorSpace: 5,
  YCCRGBRange: 2,
  VPIDHDMIAuto: 1,
  CameraLog: 2,
  SystemGamma: 5,
  EOTFGamma: 6,
  UserLog: 6,
  DefLog: 16,
  RedGain: 250,
  GreenGain: 128,
  BlueGain: 7,
  RedOffset: 300,
  GreenOffset: 511,
  BlueOffset: 256,
  UserMarkerH1: 3840,
  UserMarkerH2: 1,
  UserMarkerV1: 2160,
  UserMarkerV2: 1080,
  FrameLineWidth: 7,
  MV1FrameLineColor: 4,
  MV2FrameLineColor: 3,
  MV3FrameLineColor: 2,
  MV4FrameLineColor: 1,
  PeakingLevel: 100,
  ExposureLevel: 50,
  Zoom: 90,
  DHCP: 1,
  RSType: 2,
  BaudRate: 1,
  RSID: 126,
  IPAddress: [192, 168, 1, 10],
  SubMask: [255, 255, 255, 0],
  Gateway: [192, 168, 1, 1],
  MAC,
  SerialNo: SERIAL,
  UMDHPos: 30,
  UMDVPos: 70,
  GPIS: [0, 1, 2, 3, 28, 29, 30, 31],
  ColorBar: 2,
  TestPattern: 10,
  SFP: 1,
  Language: 1,
  Fan: 2,
  OSDTransparency: 1,
  OSDTimer: 2,
  ColorBarMode: 2,
  BackColor: 1,
  ComparisonEn: 3,
  ColorCalibration: 1,
  InfoTransparency: 2,
  InfoWindow: 1,
  KnobConfig: 7,
  Reset: 1,
  OSDHPosition: 11,
  OSDVPosition: 22,
  InfoWindowHPos: 33,
  InfoWindowVPos: 44,
}

function readFresh(data: number[]) {
  const s = codec.setting()
  codec.read(s, data)
  return s
}

describe('code 139 read', () => {
  it.each([
    { name: '143 values', data: REPLY.slice(0, 143) },
    { name: 'a longer reply', data: REPLY },
  ])('$name gives exactly the record', ({ data }) => {
    expect(readFresh(data)).toEqual(RECORD)
  })

  it('starts with empty UMD maps and 16 zero label bytes', () => {
    expect(codec.setting()).toEqual({ UMDEN: {}, UMDColor: {}, UMDData: new Array(16).fill(0) })
  })

  it.each([
    { name: 'RedOffset 300', index: 65, bytes: [1, 44], field: 'RedOffset', value: 300 },
    { name: 'UserMarkerV2 1', index: 77, bytes: [0, 1], field: 'UserMarkerV2', value: 1 },
    { name: 'UserMarkerV2 256', index: 77, bytes: [1, 0], field: 'UserMarkerV2', value: 256 },
  ])('two-value numbers come high byte first: $name', ({ index, bytes, field, value }) => {
    expect(readFresh(reply(143, { [index]: bytes }))[field]).toBe(value)
  })
})

describe('code 139 write', () => {
  const read = () => readFresh(REPLY)
  it.each([
    { cmd: 'source', data: [0xb0, 0x35, 0x40] },
    { cmd: 'picture', data: [91, 92, 93, 94, 95, 96, 0x1d] },
    { cmd: 'marker', data: [0x8c, 0xa6, 0x7f] },
    { cmd: 'audio', data: [42, 0x27, 0x3c, 0x3c] },
    { cmd: 'funcs', data: [0xa8, 0x90, 0x49, 0x9b, 0xa4] },
    { cmd: 'umd', data: [0x2d, ...new Array(16).fill(0), 0xe3, 0x0a] },
    { cmd: 'display', data: [0xd7, 0xd6, 0x86, 250, 128, 7, 44, 1, 255, 1, 0, 1] },
    { cmd: 'frame', data: [0x00, 0x0f, 1, 0, 0x70, 0x08, 0x38, 0x04, 0xe0, 0x8c, 0x44, 100, 50, 90] },
    {
      cmd: 'port',
      data: [0xc4, 126, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1, ...MAC, ...textBytes(SERIAL, 20)],
    },
    { cmd: 'gpi', data: [30, 70, 0, 1, 2, 3, 28, 29, 30, 31] },
    { cmd: 'system', data: [0xea, 0xa6, 0x6f, 0xf0, 11, 22, 33, 44] },
  ])('$cmd', ({ cmd, data }) => {
    expect(codec.write(read(), cmd)).toEqual(data)
  })

  it.each([
    { cmd: 'source', length: 3 },
    { cmd: 'picture', length: 7 },
    { cmd: 'marker', length: 3 },
    { cmd: 'audio', length: 4 },
    { cmd: 'funcs', length: 5 },
    { cmd: 'umd', length: 19 },
    { cmd: 'display', length: 12 },
    { cmd: 'frame', length: 14 },
    { cmd: 'port', length: 40 },
    { cmd: 'gpi', length: 10 },
    { cmd: 'system', length: 8 },
  ])('$cmd of a screen never read is $length zeros', ({ cmd, length }) => {
    expect(codec.write(codec.setting(), cmd)).toEqual(new Array(length).fill(0))
  })

  it('keeps TimeCode and HVDelay apart in the third funcs value', () => {
    expect(codec.write({ TimeCode: 2, HVDelay: 1 }, 'funcs')[2]).toBe(9)
  })

  it.each([
    { name: 'RedOffset 300', state: { RedOffset: 300 }, at: 6, bytes: [44, 1] },
    { name: 'BlueOffset 511', state: { BlueOffset: 511 }, at: 10, bytes: [255, 1] },
  ])('display sends two-value numbers low byte first: $name', ({ state, at, bytes }) => {
    expect(codec.write(state, 'display').slice(at, at + 2)).toEqual(bytes)
  })

  it.each([
    { name: 'UserMarkerH1 3840', state: { UserMarkerH1: 3840 }, at: 0, bytes: [0x00, 0x0f] },
    { name: 'UserMarkerV2 2160', state: { UserMarkerV2: 2160 }, at: 6, bytes: [0x70, 0x08] },
  ])('frame sends two-value numbers low byte first: $name', ({ state, at, bytes }) => {
    expect(codec.write(state, 'frame').slice(at, at + 2)).toEqual(bytes)
  })

  it('carries the UMD label bytes and flag in the shared UMD layout', () => {
    const s = read()
    s.UMDData = textBytes('REC', 16)
    s.UMDFlag = 0
    expect(codec.write(s, 'umd')).toEqual([0x2d, ...textBytes('REC', 16), 0xe3, 0x0a])
  })
})

describe('code 139 round trips', () => {
  it.each([
    { rate: 0, byte: 0x00 },
    { rate: 1, byte: 0x04 },
    { rate: 2, byte: 0x08 },
  ])('BaudRate $rate is written as $byte and read back unchanged', ({ rate, byte }) => {
    const port = codec.write({ BaudRate: rate }, 'port')
    expect(port[0]).toBe(byte)
    expect(readFresh(reply(143, { 85: port[0] })).BaudRate).toBe(rate)
  })

  it.each([
    { cmd: 'port', from: 85, to: 125 },
    { cmd: 'gpi', from: 125, to: 135 },
    { cmd: 'system', from: 135, to: 143 },
  ])('$cmd gives back the reply block $from to $to', ({ cmd, from, to }) => {
    expect(codec.write(readFresh(REPLY), cmd)).toEqual(REPLY.slice(from, to))
  })
})

describe('code 139 port', () => {
  it.each([
    { name: '20 characters', serial: SERIAL, bytes: textBytes(SERIAL, 20) },
    { name: 'a shorter number padded with zeros', serial: 'ABC', bytes: textBytes('ABC', 20) },
    { name: 'a longer number cut to 20', serial: `${SERIAL}XYZ`, bytes: textBytes(SERIAL, 20) },
    { name: 'an empty number', serial: '', bytes: new Array(20).fill(0) },
  ])('carries $name as 20 values', ({ serial, bytes }) => {
    const port = codec.write({ ...readFresh(REPLY), SerialNo: serial }, 'port')
    expect(port).toHaveLength(40)
    expect(port.slice(20)).toEqual(bytes)
  })

  it('a 20-character serial number read from a reply gives a 40-value write', () => {
    expect(codec.write(readFresh(REPLY), 'port')).toHaveLength(40)
  })

  it('carries the MAC of the last MAC reply', () => {
    const s = readFresh(REPLY)
    s.MAC = [0xde, 0xad, 0xbe, 0xef, 0x00, 0x01]
    expect(codec.write(s, 'port').slice(14, 20)).toEqual([0xde, 0xad, 0xbe, 0xef, 0x00, 0x01])
  })
})

describe('code 139 paste', () => {
  it('pastes picture, funcs, source and display as the source writes them', () => {
    const source = readFresh(REPLY)
    expect(codec.cmds).toEqual(['picture', 'funcs', 'source', 'display'])
    for (const cmd of codec.cmds)
      expect(codec.getCopyData(cmd, source, codec.setting())).toEqual(codec.write(source, cmd))
  })
})
