import { SystemHttp, type Envelope } from './http'

/** A call resolves to the server's envelope. */
type Call<T> = Promise<Envelope<T>>

export function getVersion(): Call<string> {
  return SystemHttp.get<Envelope<string>>('/version', { ignoreErr: true })
}

/**
 * Whether Corvane answers at the page's address: false only when no reply
 * came at all (nothing listens there, or the time-out passed); any reply,
 * an error status included, means it is running.
 */
export async function serverAnswers(): Promise<boolean> {
  try {
    await getVersion()
    return true
  } catch (failure) {
    const error = (failure as { error?: { response?: unknown } }).error
    return error?.response !== undefined
  }
}

export function shutDown(): Call<never> {
  return SystemHttp.get<Envelope<never>>('/exit', { ignoreErr: true })
}

export function getLabels(): Call<Record<string, string>> {
  return SystemHttp.get<Envelope<Record<string, string>>>('/labels')
}

export function setLabel(key: string | number, value: string): Call<never> {
  return SystemHttp.post<Envelope<never>>('/labels', {}, { params: { key, value } })
}
