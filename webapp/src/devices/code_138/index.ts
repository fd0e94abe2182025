// Device code 138: monitor that shows one, two or four pictures from its
// inputs (SDI1, SDI2, DP, HDMI, DVI). Note the lower-case field names
// `colortemp`, `colorspace`, `hdr`, `gamma` and `source`: the pages bind them so.

import type { DeviceCodec, Settings } from '../codec'
import { bits, byte, layoutLength, readLayout, text, writeLayout, payloadOf, type EntriesOf, type FieldsOf } from '../code_2/fields'

/** The reply's 47 values; values past them are ignored. */
export const READ = [
  byte(0, 'Brightness'),
  byte(1, 'Contrast'),
  byte(2, 'Saturation'),
  byte(3, 'Sharpness'),
  byte(4, 'BackLight'),
  bits(5, 'colortemp', 0, 2),
  bits(6, 'Freeze', 7),
  bits(6, 'PixelToPixel', 5),
  bits(6, 'Aspect', 3, 4),
  bits(6, 'Zoom', 0, 2),
  bits(7, 'DisplayMirror', 5, 6),
  bits(7, 'CheckField', 2, 4),
  bits(7, 'DisplayRotate', 0, 1),
  bits(8, 'DisplayMode', 5, 7),
  bits(8, 'DPMST', 4),
  bits(8, 'SelectRegion', 0, 3),
  bits(9, 'P1Input', 4, 7),
  bits(9, 'P2Input', 0, 3),
  bits(10, 'P3Input', 4, 7),
  bits(10, 'P4Input', 0, 3),
  bits(11, 'gamma', 5, 7),
  bits(11, 'hdr', 3, 4),
  bits(11, 'colorspace', 0, 2),
  byte(12, 'source'),
  text(13, 'sigForBuff', 18),
  text(31, 'deviceName', 16),
]

/** Each command's payload: its length and where each field goes. */
export const WRITES = {
  picture: {
    length: 6,
    layout: [
      byte(0, 'Brightness'),
      byte(1, 'Contrast'),
      byte(2, 'Saturation'),
      byte(3, 'Sharpness'),
      byte(4, 'BackLight'),
      bits(5, 'colortemp', 0, 2),
    ],
  },
  funcs: {
    length: 2,
    layout: [
      bits(0, 'Freeze', 7),
      bits(0, 'PixelToPixel', 5),
      bits(0, 'Aspect', 3, 4),
      bits(0, 'Zoom', 0, 2),
      bits(1, 'DisplayMirror', 5, 6),
      bits(1, 'CheckField', 2, 4),
      bits(1, 'DisplayRotate', 0, 1),
    ],
  },
  source: { length: 1, layout: [byte(0, 'source')] },
  display: {
    length: 4,
    layout: [
      bits(0, 'DisplayMode', 5, 7),
      bits(0, 'DPMST', 4),
      bits(0, 'SelectRegion', 0, 3),
      bits(1, 'P1Input', 4, 7),
      bits(1, 'P2Input', 0, 3),
      bits(2, 'P3Input', 4, 7),
      bits(2, 'P4Input', 0, 3),
      bits(3, 'gamma', 5, 7),
      bits(3, 'hdr', 3, 4),
      bits(3, 'colorspace', 0, 2),
    ],
  },
}

/** A screen's record: every field of the reply and of the writes. */
export type Record138 = FieldsOf<EntriesOf<typeof READ> | EntriesOf<typeof WRITES>>

function write(state: Settings, cmd: string): number[] {
  const w = payloadOf(WRITES, cmd)
  return w ? writeLayout(state, w.length, w.layout) : []
}

const codec: DeviceCodec = {
  setting() {
    return {}
  },

  read(state, data) {
    readLayout(state, data, READ)
  },

  write,

  cmds: ['picture', 'funcs', 'source', 'display'],

  // Values past the layout are ignored; a shorter reply is no reply of this code.
  replyFits: (length) => length >= layoutLength(READ),

  getCopyData(cmd, source) {
    return write(source, cmd)
  },
}

export default codec
