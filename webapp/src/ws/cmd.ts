/** Command names of requests and replies; the server maps each to its command code. */
export const Cmd = {
  SOURCE: 'source',
  PICTURE: 'picture',
  MARKER: 'marker',
  FUNCS: 'funcs',
  AUDIO: 'audio',
  UMD: 'umd',
  DISPLAY: 'display',
  SEARCH: 'search',
  PORT: 'port',
  FRAME: 'frame',
  GPI: 'gpi',
  SYSTEM: 'system',
  READ: 'read',
  R_MAC: 'read_mac',
  W_MAC: 'write_mac',
  FPGA: 'fpga_id',
} as const

export type CmdName = (typeof Cmd)[keyof typeof Cmd]

/** Keys of the per-UMD fields of the settings records. */
export const UmdNames = ['UMD 1', 'UMD 2', 'UMD 3', 'UMD 4'] as const

/** How the monitors are reached. */
export type PortMode = 'lan' | 'rs422'

/** A device as a "search" reply describes it. */
export interface DeviceEntry {
  deviceId: number
  deviceCode: number
  ip: string
}

/** A device entry narrowed to one screen (screen n has the number 1 << (n - 1)). */
export type ScreenTarget = DeviceEntry & { screenId: number }

/** A request to the server; members left undefined are not sent. */
export interface Req {
  cmd: string
  deviceId?: number
  deviceCode?: number
  ip?: string
  screenId?: number
  data?: number[]
}

/** A reply from the server. */
export interface Resp {
  code: number
  message: string
  cmd: string
  deviceId: number
  screenId: number
  deviceCode: number
  ip: string
  data: number[] | null
}

/** The eight screen numbers, screen 1 first. */
export const ScreenNumbers = [1, 2, 4, 8, 16, 32, 64, 128] as const

/** 1 for screen number 1, 2 for 2, 3 for 4, ... 8 for 128. */
export function screenOrdinal(screenId: number): number {
  return Math.log2(screenId) + 1
}
