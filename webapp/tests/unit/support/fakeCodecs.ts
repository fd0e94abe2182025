import type { DeviceCodec, Settings } from '@/devices/codec'

/** A codec whose byte layout is trivial but exercises every store path: a
 * "read" takes Brightness from data[0], a write leaves element 1 missing. */
export function fakeCodec(cmds: string[]): DeviceCodec {
  return {
    setting: () => ({ initial: true }),
    read(state: Settings, data: number[]) {
      state.Brightness = data[0]
      if (data.length > 1) state.Contrast = data[1]
      state.sigForBuff = '1080p50'
      state.deviceName = 'Monitor A'
    },
    write(state: Settings, cmd: string) {
      const out: number[] = []
      out[0] = state.Brightness
      out[2] = cmds.indexOf(cmd) + 1
      if (state.Contrast !== undefined) out[3] = state.Contrast
      return out
    },
    cmds,
    // A reply carries at least the one value read.
    replyFits: (length: number) => length >= 1,
    getCopyData(cmd: string, source: Settings, target: Settings) {
      return [cmds.indexOf(cmd), source.Brightness, target.Brightness]
    },
  }
}

export const SixCmds = ['picture', 'marker', 'funcs', 'source', 'audio', 'umd']
export const FourCmds = ['picture', 'funcs', 'source', 'display']

export const FakeCodecs: Record<number, DeviceCodec> = {
  2: fakeCodec(SixCmds),
  138: fakeCodec(FourCmds),
}
