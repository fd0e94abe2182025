import { SerialHttp, type Envelope } from './http'

/** Names of the computer's serial ports. */
export function getComList(): Promise<Envelope<string[]>> {
  return SerialHttp.get<Envelope<string[]>>('/comlist')
}
