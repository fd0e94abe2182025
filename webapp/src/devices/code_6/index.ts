// Device code 6: monitor with six multiview modes and a vertical (phone)
// screen mode. Its reply skeleton is that of code 2's 60-value reply, with
// fewer functions; bytes it does not use are skipped on reading and sent as
// reserved zeros on writing.

import type { DeviceCodec, Settings } from '../codec'
import { defineDerived } from '../code_2/derived'
import { bits, byte, layoutLength, readLayout, text, writeLayout, payloadOf, type EntriesOf, type FieldsOf } from '../code_2/fields'
import { emptyUMDData, UMD_FLAG_NONE, UMD_WRITE, umdReplyBytes } from '../code_2/umd'
import { MARKER_REPLY, MARKER_WRITE, PICTURE_REPLY, PICTURE_WRITE } from '../code_2/family'

const QUAD = 5

export const READ = [
  ...PICTURE_REPLY,
  bits(7, 'MVMode', 5, 7),
  bits(7, 'VerticalScreen', 4),
  bits(7, 'Source', 0, 3),
  ...MARKER_REPLY,
  byte(11, 'Volume'),
  bits(12, 'LevelMeter', 4),
  bits(12, 'AudioSource', 0, 3),
  bits(15, 'Freeze', 7),
  bits(15, 'Aspect', 0, 3),
  bits(17, 'FalseColor', 4, 6),
  bits(18, 'Histogram', 3, 4),
  bits(18, 'Peaking', 2),
  bits(18, 'Exposure', 0),
  bits(19, 'Overscan', 5),
  bits(20, 'Tally', 4, 5),
  bits(20, ['UMDEN', 'UMD 1'], 3),
  bits(20, ['UMDColor', 'UMD 1'], 0, 2),
  text(21, 'sigForBuff', 18),
  text(39, 'deviceName', 16),
  ...umdReplyBytes(55),
  bits(57, 'MV1Source', 0, 2),
  bits(57, 'MV2Source', 4, 6),
  bits(58, 'MV3Source', 0, 2),
  bits(58, 'MV4Source', 4, 6),
]

/** Each command's payload: its length and where each field goes; uncovered values are reserved zeros. */
export const WRITES = {
  source: {
    length: 3,
    layout: [
      bits(0, 'MVMode', 5, 7),
      bits(0, 'VerticalScreen', 4),
      bits(0, 'Source', 0, 3),
      bits(1, 'MV1Source', 0, 2),
      bits(1, 'MV2Source', 4, 6),
      bits(2, 'MV3Source', 0, 2),
      bits(2, 'MV4Source', 4, 6),
    ],
  },
  picture: PICTURE_WRITE,
  marker: MARKER_WRITE,
  funcs: {
    length: 5,
    layout: [
      bits(0, 'Freeze', 7),
      bits(0, 'Aspect', 0, 3),
      bits(2, 'FalseColor', 4, 6),
      bits(3, 'Histogram', 3, 4),
      bits(3, 'Peaking', 2),
      bits(3, 'Exposure', 0),
      bits(4, 'Overscan', 5),
    ],
  },
  audio: {
    length: 3,
    layout: [byte(0, 'Volume'), bits(1, 'LevelMeter', 4), bits(1, 'AudioSource', 0, 3)],
  },
  umd: UMD_WRITE,
}

/** A screen's record: every field of the reply and of the writes, and the quad flag worked out from them. */
export type Record6 = FieldsOf<EntriesOf<typeof READ> | EntriesOf<typeof WRITES>> & { readonly isQuad: boolean }

function withDerived(state: Settings): Settings {
  defineDerived(state, 'isQuad', (s) => s.MVMode === QUAD)
  return state
}

function write(state: Settings, cmd: string): number[] {
  const w = payloadOf(WRITES, cmd)
  return w ? writeLayout(state, w.length, w.layout) : []
}

const codec: DeviceCodec = {
  setting() {
    return withDerived({ UMDData: emptyUMDData() })
  },

  read(state, data) {
    withDerived(state)
    state._packlength = data.length
    readLayout(state, data, READ)
  },

  write,

  cmds: ['picture', 'marker', 'funcs', 'source', 'audio', 'umd'],

  // Values past the layout are ignored; a shorter reply is no reply of this code.
  replyFits: (length) => length >= layoutLength(READ),

  getCopyData(cmd, source) {
    // Monitors never report their label texts, so the source's label bytes are
    // at best the last text sent from this page, and for a screen whose labels
    // were not edited here they are zeros with the owner 0: pasted as they
    // are, they would wipe UMD 1's label on every target. The pasted bytes
    // therefore belong to no UMD, as with code 2.
    if (cmd === 'umd') return write({ ...source, UMDFlag: UMD_FLAG_NONE }, 'umd')
    return write(source, cmd)
  },
}

export default codec
