import { SystemHttp, type Envelope } from './http'

/** The interceptor hands back the envelope, not the axios response. */
type Call<T> = Promise<Envelope<T>>

export function getVersion(): Call<string> {
  return SystemHttp.get<unknown, Envelope<string>>('/version', { ignoreErr: true })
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
  return SystemHttp.get<unknown, Envelope<never>>('/exit', { ignoreErr: true })
}

export function getLabels(): Call<Record<string, string>> {
  return SystemHttp.get<unknown, Envelope<Record<string, string>>>('/labels')
}

export function setLabel(key: string | number, value: string): Call<never> {
  return SystemHttp.post<unknown, Envelope<never>>('/labels', {}, { params: { key, value } })
}
