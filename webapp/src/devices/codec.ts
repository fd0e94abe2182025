// What the browser knows about one device code: how a "read" reply fills a
// screen's settings state and how each command's byte array is built from it.
// Codecs are pure: no I/O, no store access, no timers.

/** The settings state of one screen of one device. Besides the codec's own
 * fields it always carries `sigForBuff` and `deviceName` (texts, one character
 * per byte, nothing trimmed) and, once known, `MAC` (six byte values). */
export type Settings = Record<string, any>

export interface DeviceCodec {
  /** A new initial settings state for one screen. */
  setting(): Settings
  /** Fills `state` from the data list of a "read" reply. */
  read(state: Settings, data: number[]): void
  /** The data list of command `cmd`, rebuilt from `state`. Elements the layout
   * leaves out may be missing; the store sends them as 0. */
  write(state: Settings, cmd: string): number[]
  /** The commands a paste sends, in order. */
  cmds: string[]
  /** The data list that pastes `cmd` of `source` onto `target`. */
  getCopyData(cmd: string, source: Settings, target: Settings): number[]
  /** Whether a "read" reply of this many values is one of this code's; others are refused. */
  replyFits(length: number): boolean
  /** Fields that act once: every write sends them as 0 unless the write itself sets them. */
  momentary?: readonly string[]
}
