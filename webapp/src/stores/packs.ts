import type { Req } from '@/ws/cmd'

/** Anything that names a device and maybe a screen; absent members stay out of requests. */
export interface PackTarget {
  deviceId?: number
  ip?: string
  screenId?: number | null
}

function present<T>(v: T | null | undefined): v is T {
  return v !== undefined && v !== null
}

/** A request of `cmd` to the device (and screen) that `x` names. */
export function addressed(cmd: string, x: PackTarget): Req {
  const req: Req = { cmd }
  if (present(x.deviceId)) req.deviceId = x.deviceId
  if (present(x.ip)) req.ip = x.ip
  if (present(x.screenId)) req.screenId = x.screenId
  return req
}

export const searchPack = (x: PackTarget) => addressed('search', x)
export const readPack = (x: PackTarget) => addressed('read', x)
export const readMacPack = (x: PackTarget) => addressed('read_mac', x)
export const writeMacPack = (x: PackTarget, bytes: number[]): Req => ({ ...addressed('write_mac', x), data: bytes })
export const readFPGAIdPack = (x: PackTarget) => addressed('fpga_id', x)
