// The byte layouts of every device code as plain data, for readers outside the
// browser: the web app's build writes them out as `device-layouts.json`, which
// the server carries inside its binary and walks with its own small reader and
// writer. The layouts themselves stay in the code folders; this file only
// gathers them, with the rule that picks a reply's layout by its length.

import { layoutLength, shifted, type Entry, type Layout, type Payload } from './code_2/fields'
import * as code2 from './code_2/index'
import * as code6 from './code_6/index'
import * as code135 from './code_135/index'
import * as code138 from './code_138/index'
import * as code139Reply from './code_139/reply'
import * as code139Writes from './code_139/writes'
import codec139 from './code_139/index'

/** One layout of a "read" reply and the writes that go with a record read from it. */
export interface ReplyForm {
  /** The reply lengths this form serves, both inclusive; no `maxLength` means any longer one too. */
  minLength: number
  maxLength?: number
  read: Layout
  writes: Record<string, Payload>
}

export interface CodeLayouts {
  /** Fields that act once: a write sends them as 0 unless it sets them itself. */
  momentary: string[]
  /** Tried in order; the first whose lengths hold the reply's is its layout. */
  forms: ReplyForm[]
}

/** Every layout of a device code whose reply holds at least the whole layout. */
function open(read: Layout, writes: Record<string, Payload>): ReplyForm {
  return { minLength: layoutLength(read), read, writes }
}

// Code 2's long reply carries `LevelMeterNew`, and its record's "audio" write
// then sends it as a fourth value.
const code2Long: ReplyForm = {
  minLength: code2.LONG_REPLY,
  maxLength: code2.LONG_REPLY,
  read: code2.READ_LONG,
  writes: {
    ...code2.WRITES,
    audio: {
      length: code2.WRITES.audio.length + 1,
      layout: [...code2.WRITES.audio.layout, ...shifted(code2.AUDIO_LEVEL_METER_NEW, code2.WRITES.audio.length)],
    },
  },
}
const code2Short: ReplyForm = {
  minLength: code2.LONG_REPLY - 1,
  maxLength: code2.LONG_REPLY - 1,
  read: code2.READ_SHORT,
  writes: code2.WRITES,
}

export const DeviceLayouts: Record<number, CodeLayouts> = {
  2: { momentary: [], forms: [code2Long, code2Short] },
  6: { momentary: [], forms: [open(code6.READ, code6.WRITES)] },
  135: { momentary: [], forms: [open(code135.READ, code135.WRITES)] },
  138: { momentary: [], forms: [open(code138.READ, code138.WRITES)] },
  139: { momentary: [...(codec139.momentary ?? [])], forms: [open(code139Reply.READ, code139Writes.WRITES)] },
}

/** The form a reply of `length` values was read with, if any. */
export function formFor(code: CodeLayouts, length: number): ReplyForm | undefined {
  return code.forms.find((f) => length >= f.minLength && (f.maxLength === undefined || length <= f.maxLength))
}

/** The text of `device-layouts.json`. */
export function deviceLayoutsJson(): string {
  const plain = (e: Entry) => ({ ...e, field: typeof e.field === 'string' ? e.field : [...e.field] })
  const out: Record<string, unknown> = {}
  for (const [code, c] of Object.entries(DeviceLayouts)) {
    out[code] = {
      momentary: c.momentary,
      forms: c.forms.map((f) => ({
        ...f,
        read: f.read.map(plain),
        writes: Object.fromEntries(
          Object.entries(f.writes).map(([cmd, p]) => [cmd, { length: p.length, layout: p.layout.map(plain) }]),
        ),
      })),
    }
  }
  return JSON.stringify(out)
}
