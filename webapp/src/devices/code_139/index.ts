// Device code 139: monitor with input selection and four-window multiview,
// colour management, scopes, frame lines, network and serial settings, GPI
// and on-screen display settings. Its record has no derived flags.

import type { DeviceCodec, Settings } from '../codec'
import { layoutLength, readLayout, writeLayout, payloadOf, type EntriesOf, type FieldsOf } from '../code_2/fields'
import { emptyUMDData } from '../code_2/umd'
import { READ } from './reply'
import { WRITES } from './writes'

/** A screen's record: every field of the reply and of the writes. */
export type Record139 = FieldsOf<EntriesOf<typeof READ> | EntriesOf<typeof WRITES>>

function write(state: Settings, cmd: string): number[] {
  const w = payloadOf(WRITES, cmd)
  return w ? writeLayout(state, w.length, w.layout) : []
}

const codec: DeviceCodec = {
  setting() {
    return { UMDEN: {}, UMDColor: {}, UMDData: emptyUMDData() }
  },

  read(state, data) {
    readLayout(state, data, READ)
  },

  write,

  cmds: ['picture', 'funcs', 'source', 'display'],

  // Values past the layout are ignored; a shorter reply is no reply of this code.
  // The System page's "Reset" switch: never repeated by the other System writes.
  momentary: ['Reset'],

  replyFits: (length) => length >= layoutLength(READ),

  getCopyData(cmd, source) {
    return write(source, cmd)
  },
}

export default codec
