import axios, { type AxiosError, type AxiosInstance } from 'axios'
import { message } from 'ant-design-vue'
import { notify } from '@/composables/notify'
import { t } from '@/i18n'
import { serverText } from '@/i18n/serverTexts'

declare module 'axios' {
  interface AxiosRequestConfig {
    /** Keeps failures of this request off the screen; the caller still gets the rejection. */
    ignoreErr?: boolean
  }
}

/** The server's JSON envelope: "data" when the route has any, always "message". */
export interface Envelope<T = unknown> {
  data?: T
  message: string
}

/** What a failed call rejects with: the text shown (or that would be shown) and the cause. */
export interface HttpFailure {
  title: string
  error: unknown
}

/** Reports a failed request and turns it into an `HttpFailure`. */
export function reportFailure(error: AxiosError<Partial<Envelope>>): Promise<never> {
  const quiet = !!error.config?.ignoreErr
  let title: string
  if (error.response) {
    const status = error.response.status
    if (status === 401) {
      title = t('common.noauth')
      message.warning({ content: title, key: 401 })
    } else if (status === 403) {
      title = t('common.nopermission')
      message.warning({ content: title, key: 403 })
    } else {
      const said = error.response.data?.message
      title = typeof said === 'string' ? serverText(said) : (said ?? error.message)
      if (!quiet) notify.error(title)
    }
  } else if (error.request) {
    const timedOut = error.code === 'ECONNABORTED' || error.code === 'ETIMEDOUT'
    const key = timedOut ? 'timeout' : (error.code ?? 'network')
    title = timedOut ? t('common.timeout') : (error.code ?? error.message)
    if (!quiet) notify.error(title, key)
  } else {
    title = error.message
  }
  return Promise.reject<never>({ title, error } satisfies HttpFailure)
}

/**
 * Sent with every call: the server takes a change (GET /exit, a label, a UMD
 * message, a preset) from a browser only with it or with a same-origin Origin,
 * and a page of another site cannot add it without the server's consent.
 */
export const APP_HEADER = 'X-Corvane-Request'

/** A client for one group of calls: base "/", 6 s time-out, the app's header, resolving to the envelope. */
export function createHttp(): AxiosInstance {
  const client = axios.create({ baseURL: '/', timeout: 6000, headers: { [APP_HEADER]: '1' } })
  client.interceptors.response.use((response) => response.data, reportFailure)
  return client
}

/** The three groups of calls: "System", "UMD" and "Serial". */
export const SystemHttp = createHttp()
export const UmdHttp = createHttp()
export const SerialHttp = createHttp()
