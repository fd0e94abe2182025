import type { Resp } from '@/ws/cmd'

/** A successful reply with every member, as the server sends it. */
export function resp(over: Partial<Resp>): Resp {
  return {
    code: 200,
    message: 'OK',
    cmd: 'read',
    deviceId: 1,
    screenId: 1,
    deviceCode: 2,
    ip: '10.0.0.1',
    data: [0],
    ...over,
  }
}
