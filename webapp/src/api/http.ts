import { message } from 'ant-design-vue'
import { notify } from '@/composables/notify'
import { t } from '@/i18n'
import { serverText } from '@/i18n/serverTexts'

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

/** Options of one call. */
export interface RequestOptions {
  /** Keeps failures of this request off the screen; the caller still gets the rejection. */
  ignoreErr?: boolean
  /** Added to the address as its query. */
  params?: Record<string, string | number>
  headers?: Record<string, string>
}

/**
 * A call that failed. `response` is there when the server answered with an
 * error status (its body as JSON when it was JSON); without it, `request` is
 * set and `code` tells why no answer came: "ECONNABORTED" for the time-out,
 * "ERR_NETWORK" when the connection failed.
 */
export class HttpError extends Error {
  constructor(
    message: string,
    readonly code: string | undefined,
    readonly config: RequestOptions,
    readonly request?: { method: string; url: string },
    readonly response?: { status: number; data: unknown },
  ) {
    super(message)
    this.name = 'HttpError'
  }
}

/** Reports a failed request and turns it into an `HttpFailure`. */
export function reportFailure(error: HttpError): Promise<never> {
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
      const said = (error.response.data as Partial<Envelope> | undefined)?.message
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

/** How long a call may take before it fails as timed out. */
export const TIMEOUT_MS = 6000

/** A JSON body when it parses; the text otherwise (an error page), nothing when empty. */
function parsed(text: string): unknown {
  if (text === '') return undefined
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

/** One group of calls: each resolves to the server's envelope or rejects with an `HttpFailure`. */
export interface HttpClient {
  get<T = Envelope>(url: string, options?: RequestOptions): Promise<T>
  delete<T = Envelope>(url: string, options?: RequestOptions): Promise<T>
  post<T = Envelope>(url: string, body?: unknown, options?: RequestOptions): Promise<T>
  put<T = Envelope>(url: string, body?: unknown, options?: RequestOptions): Promise<T>
}

/**
 * A client for one group of calls: paths from "/", a 6 s time-out, the app's
 * header, a JSON body, resolving to the envelope.
 */
export function createHttp(): HttpClient {
  async function call<T>(method: string, url: string, body: unknown, options: RequestOptions = {}): Promise<T> {
    const query = options.params
      ? '?' + new URLSearchParams(Object.entries(options.params).map(([k, v]) => [k, String(v)])).toString()
      : ''
    const address = url + query
    const headers: Record<string, string> = {
      Accept: 'application/json, text/plain, */*',
      [APP_HEADER]: '1',
      ...options.headers,
    }
    if (body !== undefined) headers['Content-Type'] = 'application/json'
    const request = { method, url: address }
    let response: Response
    let text: string
    // A controller and a timer rather than AbortSignal.timeout, which browsers
    // of a few years ago lack although they run this build.
    const controller = new AbortController()
    let timedOut = false
    const timer = setTimeout(() => {
      timedOut = true
      controller.abort()
    }, TIMEOUT_MS)
    try {
      response = await fetch(address, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: controller.signal,
      })
      text = await response.text()
    } catch {
      const error = timedOut
        ? new HttpError(`timeout of ${TIMEOUT_MS}ms exceeded`, 'ECONNABORTED', options, request)
        : new HttpError('Network Error', 'ERR_NETWORK', options, request)
      return reportFailure(error)
    } finally {
      clearTimeout(timer)
    }
    const data = parsed(text)
    if (response.status < 200 || response.status >= 300) {
      const error = new HttpError(
        `Request failed with status code ${response.status}`,
        response.status >= 500 ? 'ERR_BAD_RESPONSE' : 'ERR_BAD_REQUEST',
        options,
        request,
        { status: response.status, data },
      )
      return reportFailure(error)
    }
    return data as T
  }
  return {
    get: (url, options) => call('GET', url, undefined, options),
    delete: (url, options) => call('DELETE', url, undefined, options),
    post: (url, body, options) => call('POST', url, body, options),
    put: (url, body, options) => call('PUT', url, body, options),
  }
}

/** The three groups of calls: "System", "UMD" and "Serial". */
export const SystemHttp = createHttp()
export const UmdHttp = createHttp()
export const SerialHttp = createHttp()
