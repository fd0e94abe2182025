// Device code 135: single-screen monitor with one SDI and one HDMI input. Its
// reply shares the skeleton of code 2's 60-value reply but ends with the
// device name; it has no multiview and no UMD labels, only a tally.

import type { DeviceCodec, Settings } from '../codec'
import { defineDerived } from '../code_2/derived'
import { bits, byte, layoutLength, readLayout, text, writeLayout, payloadOf, type EntriesOf, type FieldsOf } from '../code_2/fields'
import { MARKER_REPLY, MARKER_WRITE, PICTURE_REPLY, PICTURE_WRITE } from '../code_2/family'

const HDMI = 7

export const READ = [
  ...PICTURE_REPLY,
  bits(7, 'Source', 0, 3),
  ...MARKER_REPLY,
  byte(11, 'Volume'),
  bits(12, 'LevelMeter', 4),
  bits(13, 'AudioLeftOut', 0, 3),
  bits(15, 'Freeze', 7),
  bits(15, 'Scan', 4, 5),
  bits(15, 'Aspect', 0, 3),
  bits(16, 'Vector', 7),
  bits(16, 'ColorBar', 5, 6),
  bits(16, 'CheckField', 2, 4),
  bits(17, 'FalseColor', 4, 6),
  bits(17, 'Timecode', 2, 3),
  bits(17, 'HVDelay', 0, 1),
  bits(18, 'Waveform', 5, 7),
  bits(18, 'Histogram', 3, 4),
  bits(18, 'Peaking', 2),
  bits(18, 'Exposure', 0),
  bits(19, 'Overscan', 5),
  bits(19, 'FullMode', 0, 2),
  bits(20, 'Tally', 4, 5),
  text(21, 'sigForBuff', 18),
  text(39, 'deviceName', 16),
]

/** Each command's payload: its length and where each field goes. */
export const WRITES = {
  source: { length: 1, layout: [bits(0, 'Source', 0, 3)] },
  picture: PICTURE_WRITE,
  marker: MARKER_WRITE,
  funcs: {
    length: 5,
    layout: [
      bits(0, 'Freeze', 7),
      bits(0, 'Scan', 4, 5),
      bits(0, 'Aspect', 0, 3),
      bits(1, 'Vector', 7),
      bits(1, 'ColorBar', 5, 6),
      bits(1, 'CheckField', 2, 4),
      bits(2, 'FalseColor', 4, 6),
      bits(2, 'Timecode', 2, 3),
      bits(2, 'HVDelay', 0, 1),
      bits(3, 'Waveform', 5, 7),
      bits(3, 'Histogram', 3, 4),
      bits(3, 'Peaking', 2),
      bits(3, 'Exposure', 0),
      bits(4, 'Overscan', 5),
      bits(4, 'FullMode', 0, 2),
    ],
  },
  audio: {
    length: 3,
    layout: [byte(0, 'Volume'), bits(1, 'LevelMeter', 4), bits(2, 'AudioLeftOut', 0, 3)],
  },
  umd: { length: 1, layout: [bits(0, 'Tally', 4, 5)] },
}

/** A screen's record: every field of the reply and of the writes, and the HDMI flag worked out from them. */
export type Record135 = FieldsOf<EntriesOf<typeof READ> | EntriesOf<typeof WRITES>> & { readonly isHDMI: boolean }

function withDerived(state: Settings): Settings {
  defineDerived(state, 'isHDMI', (s) => s.Source === HDMI)
  return state
}

function write(state: Settings, cmd: string): number[] {
  const w = payloadOf(WRITES, cmd)
  return w ? writeLayout(state, w.length, w.layout) : []
}

const codec: DeviceCodec = {
  setting() {
    return withDerived({})
  },

  read(state, data) {
    withDerived(state)
    readLayout(state, data, READ)
  },

  write,

  cmds: ['picture', 'marker', 'funcs', 'source', 'audio', 'umd'],

  // Values past the layout are ignored; a shorter reply is no reply of this code.
  replyFits: (length) => length >= layoutLength(READ),

  getCopyData(cmd, source) {
    return write(source, cmd)
  },
}

export default codec
