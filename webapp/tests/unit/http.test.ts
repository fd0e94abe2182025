import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, AxiosHeaders, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'
import { message } from 'ant-design-vue'
import { APP_HEADER, createHttp, type HttpFailure } from '@/api/http'
import { notify } from '@/composables/notify'

let error: ReturnType<typeof vi.spyOn>
let warning: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  error = vi.spyOn(notify, 'error').mockImplementation(() => {})
  warning = vi.spyOn(message, 'warning').mockImplementation(() => (() => {}) as never)
})

afterEach(() => vi.restoreAllMocks())

/** A client whose transport answers with the given status and body, or fails with a code. */
function clientAnswering(answer: { status?: number; body?: unknown; code?: string }) {
  const client = createHttp()
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    if (answer.code) throw new AxiosError('transport failed', answer.code, config, {})
    const response = { data: answer.body, status: answer.status!, statusText: '', headers: new AxiosHeaders(), config }
    if (answer.status! >= 400) throw new AxiosError('Request failed', 'ERR_BAD_RESPONSE', config, {}, response)
    return response
  }
  client.defaults.adapter = adapter
  return client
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
  const client = createHttp()
  let sent: unknown
  client.defaults.adapter = async (config: InternalAxiosRequestConfig) => {
    sent = config.headers.get(APP_HEADER)
    return { data: { message: 'OK' }, status: 200, statusText: '', headers: new AxiosHeaders(), config }
  }
  await call(client)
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
    const f = await failure(clientAnswering(answer).get('/labels'))
    expect(f.title).toBe(title)
    expect(f.error).toBeInstanceOf(AxiosError)
    expect(error).toHaveBeenCalledWith(title, ...(key ? [key] : []))

    error.mockClear()
    const quiet = await failure(clientAnswering(answer).get('/version', { ignoreErr: true }))
    expect(quiet.title).toBe(title)
    expect(error).not.toHaveBeenCalled()
  })
})
