import { SystemHttp, type Envelope } from './http'

/** The interceptor hands back the envelope, not the axios response. */
type Call<T> = Promise<Envelope<T>>

export function getVersion(): Call<string> {
  return SystemHttp.get<unknown, Envelope<string>>('/version', { ignoreErr: true })
}

export function shutDown(): Call<never> {
  return SystemHttp.get<unknown, Envelope<never>>('/exit', { ignoreErr: true })
}

export function getLabels(): Call<Record<string, string>> {
  return SystemHttp.get<unknown, Envelope<Record<string, string>>>('/labels')
}

export function setLabel(key: string | number, value: string): Call<never> {
  return SystemHttp.post<unknown, Envelope<never>>('/labels', {}, { params: { key, value } })
}
