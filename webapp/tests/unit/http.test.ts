import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { message } from 'ant-design-vue'
import { APP_HEADER, HttpError, TIMEOUT_MS, createHttp, type HttpFailure } from '@/api/http'
import { refusalOf } from '@/api/presets'
import { serverAnswers } from '@/api/system'
import { notify } from '@/composables/notify'

let error: ReturnType<typeof vi.spyOn>
let warning: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  error = vi.spyOn(notify, 'error').mockImplementation(() => {})
  warning = vi.spyOn(message, 'warning').mockImplementation(() => (() => {}) as never)
})

afterEach(() => vi.restoreAllMocks())

/** What the browser's fetch does in place of a server. */
type Fetch = (url: string, init: RequestInit) => Promise<Response>

function stubFetch(f: Fetch) {
  vi.stubGlobal('fetch', vi.fn(f))
}

afterEach(() => vi.unstubAllGlobals())

/**
 * A client whose transport answers with the given status and body, or fails:
 * "ECONNABORTED" as the time-out does, anything else as a connection that fails.
 */
function clientAnswering(answer: { status?: number; body?: unknown; code?: string }) {
  stubFetch(async (_url, init) => {
    // A server that never answers: the call ends only when the client gives up.
    if (answer.code === 'ECONNABORTED')
      return new Promise<Response>((_resolve, reject) =>
        init.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError'))),
      )
    if (answer.code) throw new TypeError('fetch failed')
    return new Response(JSON.stringify(answer.body), { status: answer.status })
  })
  return createHttp()
}

async function failure(p: Promise<unknown>): Promise<HttpFailure> {
  try {
    await p
  } catch (e) {
    return e as HttpFailure
  }
  throw new Error('resolved')
}

it.each([
  { name: 'GET /exit', call: (c: ReturnType<typeof createHttp>) => c.get('/exit') },
  { name: 'POST /labels', call: (c: ReturnType<typeof createHttp>) => c.post('/labels?key=a&value=b') },
  { name: 'POST /tslumd/v5', call: (c: ReturnType<typeof createHttp>) => c.post('/tslumd/v5', { Displays: [] }) },
  { name: 'PUT /presets/x', call: (c: ReturnType<typeof createHttp>) => c.put('/presets/x', {}) },
  { name: 'DELETE /presets/x', call: (c: ReturnType<typeof createHttp>) => c.delete('/presets/x') },
])('$name carries the app header the server asks of a browser', async ({ call }) => {
  let sent: unknown
  stubFetch(async (_url, init) => {
    sent = new Headers(init.headers).get(APP_HEADER)
    return new Response(JSON.stringify({ message: 'OK' }), { status: 200 })
  })
  await call(createHttp())
  expect(APP_HEADER).toBe('X-Corvane-Request')
  expect(sent).toBe('1')
})

it('resolves to the envelope', async () => {
  const client = clientAnswering({ status: 200, body: { data: '1.0.15', message: 'OK' } })
  await expect(client.get('/version')).resolves.toEqual({ data: '1.0.15', message: 'OK' })
})

describe('failures', () => {
  it.each([
    { name: '401', answer: { status: 401, body: {} }, title: 'No auth', warnKey: 401 },
    { name: '403', answer: { status: 403, body: {} }, title: 'No permission', warnKey: 403 },
  ])('$name warns with its catalogue text', async ({ answer, title, warnKey }) => {
    const f = await failure(clientAnswering(answer).get('/labels'))
    expect(f.title).toBe(title)
    expect(warning).toHaveBeenCalledWith({ content: title, key: warnKey })
  })

  it.each([
    { name: 'server message', answer: { status: 500, body: { message: 'disk full' } }, title: 'disk full', key: undefined },
    { name: 'time-out', answer: { code: 'ECONNABORTED' }, title: 'Time Out', key: 'timeout' },
    { name: 'network', answer: { code: 'ERR_NETWORK' }, title: 'ERR_NETWORK', key: 'ERR_NETWORK' },
  ])('$name shows an error unless ignoreErr', async ({ answer, title, key }) => {
    vi.useFakeTimers()
    const shown = failure(clientAnswering(answer).get('/labels'))
    await vi.advanceTimersByTimeAsync(TIMEOUT_MS)
    const f = await shown
    expect(f.title).toBe(title)
    expect(f.error).toBeInstanceOf(HttpError)
    expect(error).toHaveBeenCalledWith(title, ...(key ? [key] : []))

    error.mockClear()
    const kept = failure(clientAnswering(answer).get('/version', { ignoreErr: true }))
    await vi.advanceTimersByTimeAsync(TIMEOUT_MS)
    const quiet = await kept
    vi.useRealTimers()
    expect(quiet.title).toBe(title)
    expect(error).not.toHaveBeenCalled()
  })
})

it('works in a browser without AbortSignal.timeout, and a call that answers in time is not cut off', async () => {
  vi.stubGlobal('AbortSignal', { abort: AbortSignal.abort })
  vi.useFakeTimers()
  stubFetch(async (_url, init) => {
    await new Promise((r) => setTimeout(r, TIMEOUT_MS - 100))
    expect(init.signal?.aborted).toBe(false)
    return new Response(JSON.stringify({ data: 2, message: 'OK' }), { status: 200 })
  })
  const answered = createHttp().get('/version')
  await vi.advanceTimersByTimeAsync(TIMEOUT_MS + 1000)
  vi.useRealTimers()
  await expect(answered).resolves.toEqual({ data: 2, message: 'OK' })
})

describe('what the server gets and what callers read back', () => {
  it.each([
    { name: 'query from params', call: (c: ReturnType<typeof createHttp>) => c.post('/labels', {}, { params: { key: '10.0.0.7', value: 'Cam 2 & B/1?' } }), method: 'POST', url: '/labels?key=10.0.0.7&value=Cam+2+%26+B%2F1%3F', body: '{}' },
    { name: 'JSON body', call: (c: ReturnType<typeof createHttp>) => c.put('/presets/a%20b', { kind: 'user' }, { headers: { 'If-None-Match': '*' } }), method: 'PUT', url: '/presets/a%20b', body: '{"kind":"user"}', extra: ['If-None-Match', '*'] },
    { name: 'no body', call: (c: ReturnType<typeof createHttp>) => c.get('/comlist'), method: 'GET', url: '/comlist', body: undefined },
  ])('$name', async ({ call, method, url, body, extra }) => {
    let seen: { url: string; init: RequestInit } | undefined
    stubFetch(async (u, init) => {
      seen = { url: u, init }
      return new Response(JSON.stringify({ data: 1, message: 'OK' }), { status: 200 })
    })
    await expect(call(createHttp())).resolves.toEqual({ data: 1, message: 'OK' })
    expect(seen!.url).toBe(url)
    expect(seen!.init.method).toBe(method)
    expect(seen!.init.body).toBe(body)
    const headers = new Headers(seen!.init.headers)
    expect(headers.get('Content-Type')).toBe(body === undefined ? null : 'application/json')
    if (extra) expect(headers.get(extra[0])).toBe(extra[1])
  })

  it('a refusal carries its status and the body the server sent with it', async () => {
    const existing = { name: 'a', kind: 'user' }
    const f = await failure(clientAnswering({ status: 412, body: { data: existing, message: 'exists' } }).put('/presets/a', {}, { ignoreErr: true }))
    expect(refusalOf(f)).toEqual({ status: 412, existing })
    expect(error).not.toHaveBeenCalled()
  })

  it.each([
    { name: 'an error status', answer: { status: 500, body: { message: 'x' } }, running: true },
    { name: 'no answer', answer: { code: 'ERR_NETWORK' }, running: false },
    { name: 'time-out', answer: { code: 'ECONNABORTED' }, running: false },
  ])('the server counts as running after $name: $running', async ({ answer, running }) => {
    clientAnswering(answer)
    await expect(serverAnswers()).resolves.toBe(running)
  })

  it('a body that is no JSON fails with the status text', async () => {
    stubFetch(async () => new Response('<html>bad gateway</html>', { status: 502 }))
    const f = await failure(createHttp().get('/labels'))
    expect(f.title).toBe('Request failed with status code 502')
    expect(error).toHaveBeenCalledWith(f.title)
  })
})
