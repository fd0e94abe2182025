import { UmdHttp, type Envelope } from './http'

/** Asks the server to send one TSL UMD 5.0 message; the body is the form's value object. */
export function sendUmdV5(body: object): Promise<Envelope> {
  return UmdHttp.post<Envelope>('/tslumd/v5', body)
}

/** Asks the server to send one TSL UMD 3.1 message. */
export function sendUmdV3(body: object): Promise<Envelope> {
  return UmdHttp.post<Envelope>('/tslumd/v3', body)
}
