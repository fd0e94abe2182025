import { describe, expect, it } from 'vitest'
import codec from '../../../src/devices/code_138'
import { reply, textBytes, textOf } from './golden'

const SIG = textBytes('3840x2160p60', 18)
const NAME = textBytes('Wall 138', 16)

const REPLY = reply(48, {
  0: [80, 60, 40, 3, 90], // Brightness, Contrast, Saturation, Sharpness, BackLight
  5: 0xfc, // bits 3-7 unused; colortemp 4
  6: 0xb4, // Freeze 1, PixelToPixel 1, Aspect 2, Zoom 4
  7: 0x4f, // DisplayMirror 2, CheckField 3, DisplayRotate 3
  8: 0x98, // DisplayMode 4, DPMST 1, SelectRegion 8
  9: 0x34, // P1Input 3, P2Input 4
  10: 0x12, // P3Input 1, P4Input 2
  11: 0xd5, // gamma 6, hdr 2, colorspace 5
  12: 5, // source
  13: SIG,
  31: NAME,
  47: 0xaa, // ignored
})

const RECORD = {
  Brightness: 80,
  Contrast: 60,
  Saturation: 40,
  Sharpness: 3,
  BackLight: 90,
  colortemp: 4,
  Freeze: 1,
  PixelToPixel: 1,
  Aspect: 2,
  Zoom: 4,
  DisplayMirror: 2,
  CheckField: 3,
  DisplayRotate: 3,
  DisplayMode: 4,
  DPMST: 1,
  SelectRegion: 8,
  P1Input: 3,
  P2Input: 4,
  P3Input: 1,
  P4Input: 2,
  gamma: 6,
  hdr: 2,
  colorspace: 5,
  source: 5,
  sigForBuff: textOf(SIG),
  deviceName: textOf(NAME),
}

function readFresh(data: number[]) {
  const s = codec.setting()
  codec.read(s, data)
  return s
}

describe('code 138 read', () => {
  it.each([
    { name: '47 values', data: REPLY.slice(0, 47) },
    { name: 'a longer reply', data: REPLY },
  ])('$name gives exactly the record', ({ data }) => {
    expect(readFresh(data)).toEqual(RECORD)
  })

  it('starts empty', () => {
    expect(codec.setting()).toEqual({})
  })
})

describe('code 138 write', () => {
  it.each([
    { cmd: 'picture', data: [80, 60, 40, 3, 90, 4] },
    { cmd: 'funcs', data: [0xb4, 0x4f] },
    { cmd: 'source', data: [5] },
    { cmd: 'display', data: [0x98, 0x34, 0x12, 0xd5] },
  ])('$cmd', ({ cmd, data }) => {
    expect(codec.write(readFresh(REPLY), cmd)).toEqual(data)
  })

  it('picture carries no tint even when the record has one', () => {
    expect(codec.write({ ...RECORD, Tint: 50 }, 'picture')).toEqual([80, 60, 40, 3, 90, 4])
  })

  it.each([
    { cmd: 'picture', length: 6 },
    { cmd: 'funcs', length: 2 },
    { cmd: 'source', length: 1 },
    { cmd: 'display', length: 4 },
  ])('$cmd of a screen never read is $length zeros', ({ cmd, length }) => {
    expect(codec.write(codec.setting(), cmd)).toEqual(new Array(length).fill(0))
  })

  it.each(['marker', 'audio', 'umd', 'frame', 'port', 'gpi', 'system'])('builds nothing for %s', (cmd) => {
    expect(codec.write(readFresh(REPLY), cmd)).toEqual([])
  })
})

describe('code 138 paste', () => {
  it('pastes picture, funcs, source and display as the source writes them', () => {
    const source = readFresh(REPLY)
    expect(codec.cmds).toEqual(['picture', 'funcs', 'source', 'display'])
    expect(codec.cmds.map((c) => codec.getCopyData(c, source, codec.setting()))).toEqual([
      [80, 60, 40, 3, 90, 4],
      [0xb4, 0x4f],
      [5],
      [0x98, 0x34, 0x12, 0xd5],
    ])
  })
})
