// Device code 2: single-input monitor with a four-window multiview. Its "read"
// reply comes in two layouts: one of exactly 60 values, which carries a
// five-way level meter (`LevelMeterNew`) in byte 14, and an older one without
// that byte, whose level meter is an on/off bit of byte 12.

import type { DeviceCodec, Settings } from '../codec'
import { defineDerived } from './derived'
import { bits, byte, readLayout, shifted, text, writeLayout, payloadOf, type EntriesOf, type FieldsOf } from './fields'
import { emptyUMDData, UMD_FLAG_NONE, UMD_WRITE, umdReplyBytes } from './umd'
import { MARKER_REPLY, MARKER_WRITE, PICTURE_REPLY, PICTURE_WRITE } from './family'

/** The length of a reply in the layout with `LevelMeterNew`. */
export const LONG_REPLY = 60

const QUAD = 1
const HDMI = 7

/** Bytes 0 to 13, the same in both layouts (`LevelMeter` aside). */
const HEAD = [
  ...PICTURE_REPLY,
  bits(7, 'MVMode', 4, 5),
  bits(7, 'Source', 0, 3),
  ...MARKER_REPLY,
  byte(11, 'Volume'),
  bits(12, 'AudioVector', 5),
  bits(12, 'AudioVectorCH', 0, 3),
  bits(13, 'AudioRightOut', 4, 7),
  bits(13, 'AudioLeftOut', 0, 3),
]

/** Bytes 15 on, as placed in the 60-value reply. */
const TAIL = [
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

export const READ_LONG = [...HEAD, bits(14, 'LevelMeterNew', 0, 2), ...TAIL]

/** Without byte 14 everything after it sits one index lower. */
export const READ_SHORT = [...HEAD, bits(12, 'LevelMeter', 4), ...shifted(TAIL, -1)]

/** Each command's payload: its length and where each field goes. */
export const WRITES = {
  source: {
    length: 3,
    layout: [
      bits(0, 'MVMode', 4, 5),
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
    ],
  },
  audio: {
    length: 3,
    layout: [
      byte(0, 'Volume'),
      bits(1, 'AudioVector', 5),
      bits(1, 'LevelMeter', 4),
      bits(1, 'AudioVectorCH', 0, 3),
      bits(2, 'AudioRightOut', 4, 7),
      bits(2, 'AudioLeftOut', 0, 3),
    ],
  },
  umd: UMD_WRITE,
}

/** The fourth "audio" value, sent only by a record that has `LevelMeterNew`. */
export const AUDIO_LEVEL_METER_NEW = [bits(0, 'LevelMeterNew', 0, 2)]

/** A screen's record: every field of both reply layouts and of the writes, and the flags worked out from them. */
export type Record2 = FieldsOf<EntriesOf<typeof READ_LONG | typeof READ_SHORT> | EntriesOf<typeof WRITES> | EntriesOf<typeof AUDIO_LEVEL_METER_NEW>> & {
  readonly isQuad: boolean
  readonly isHDMI: boolean
  /** How many values the reply that filled the record held. */
  _packlength?: number
}

function withDerived(state: Settings): Settings {
  defineDerived(state, 'isQuad', (s) => s.MVMode === QUAD)
  defineDerived(state, 'isHDMI', (s) => s.Source === HDMI)
  return state
}

function hasLevelMeterNew(state: Settings): boolean {
  return state.LevelMeterNew !== undefined
}

function write(state: Settings, cmd: string): number[] {
  const w = payloadOf(WRITES, cmd)
  if (!w) return []
  const out = writeLayout(state, w.length, w.layout)
  if (cmd === 'audio' && hasLevelMeterNew(state)) out.push(...writeLayout(state, 1, AUDIO_LEVEL_METER_NEW))
  return out
}

/** Which reply layout a record was read from, when it was read at all. */
function replyLayout(state: Settings): 'long' | 'short' | undefined {
  if (typeof state._packlength !== 'number') return undefined
  return state._packlength === LONG_REPLY ? 'long' : 'short'
}

/**
 * A pasted "audio" write must fit the target's layout: a target without
 * `LevelMeterNew` gets three values, and a target that has one keeps its own.
 * When either layout is unknown the source's own write is sent.
 */
function copyAudio(source: Settings, target: Settings): number[] {
  const own = write(source, 'audio')
  const from = replyLayout(source)
  const to = replyLayout(target)
  if (from === 'long' && to === 'short') return own.slice(0, 3)
  if (from === 'short' && to === 'long') return [...own.slice(0, 3), write(target, 'audio')[3]]
  return own
}

const codec: DeviceCodec = {
  setting() {
    return withDerived({ UMDData: emptyUMDData() })
  },

  read(state, data) {
    withDerived(state)
    state._packlength = data.length
    if (data.length === LONG_REPLY) {
      delete state.LevelMeter
      readLayout(state, data, READ_LONG)
    } else {
      delete state.LevelMeterNew
      readLayout(state, data, READ_SHORT)
    }
  },

  write,

  cmds: ['picture', 'marker', 'funcs', 'source', 'audio', 'umd'],

  // The two forms, and no other length.
  replyFits: (length) => length === LONG_REPLY || length === LONG_REPLY - 1,

  getCopyData(cmd, source, target) {
    if (cmd === 'audio') return copyAudio(source, target)
    // The pasted label bytes belong to no UMD of the target.
    if (cmd === 'umd') return write({ ...source, UMDFlag: UMD_FLAG_NONE }, 'umd')
    return write(source, cmd)
  },
}

export default codec
