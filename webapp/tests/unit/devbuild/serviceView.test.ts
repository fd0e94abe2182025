import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { i18n } from '@/i18n'
import { notify } from '@/composables/notify'
import { useDataCacheStore } from '@/stores/dataCache'
import ServiceView from '@/views/ServiceView.vue'
import { formatMac, parseMac } from '@/views/ServiceViewMac'
import { FakeWebSocket } from '../support/fakeSocket'
import { connectFake } from '../support/connected'
import { resp } from '../support/resp'

vi.mock('@/devices', async () => ({ DeviceCodecs: (await import('../support/fakeCodecs')).FakeCodecs }))

const DEVICE = { deviceId: 1, deviceCode: 2, ip: '10.0.0.1' }

let wrapper: VueWrapper | undefined
let success: ReturnType<typeof vi.spyOn>
let error: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
  vi.stubGlobal('WebSocket', FakeWebSocket)
  document.body.innerHTML = ''
  setActivePinia(createPinia())
  success = vi.spyOn(notify, 'success').mockImplementation(() => {})
  error = vi.spyOn(notify, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** A connection with the device selected on screen 1 (`connected` false: none). */
function selectDevice({ connected = true } = {}) {
  const sock = connected ? connectFake() : undefined
  const store = useDataCacheStore()
  store.CurrentDevice = { ...DEVICE }
  store.CurrentScreenId = 1
  return sock
}

async function mountPage() {
  wrapper = mount(ServiceView, { attachTo: document.body, global: { plugins: [i18n] } })
  await flushPromises()
  return wrapper
}

const button = (w: VueWrapper, text: string) => w.findAll('button').find((b) => b.text() === text)!
const macButton = (w: VueWrapper) => w.find('.service-view__mac')
const boxes = (w: VueWrapper) => w.findAll('.mac-input input')

async function typeMac(w: VueWrapper, pairs: string[]) {
  for (const [i, pair] of pairs.entries()) await boxes(w)[i].setValue(pair)
  await flushPromises()
}

async function click(w: VueWrapper, text: string) {
  await button(w, text).trigger('click')
  await flushPromises()
}

describe('MAC text', () => {
  it.each([
    { name: 'zero-padded upper case', bytes: [10, 27, 44, 61, 78, 95], text: '0A:1B:2C:3D:4E:5F' },
    { name: 'extremes', bytes: [0, 255, 0, 255, 0, 255], text: '00:FF:00:FF:00:FF' },
    { name: 'none yet', bytes: undefined, text: '' },
  ])('shows $name', ({ bytes, text }) => {
    expect(formatMac(bytes)).toBe(text)
  })

  it.each([
    { name: 'lower case', text: '0a:1b:2c:3d:4e:5f', bytes: [10, 27, 44, 61, 78, 95] },
    { name: 'upper case', text: 'FF:00:A0:0B:C1:D2', bytes: [255, 0, 160, 11, 193, 210] },
    { name: 'five pairs', text: '0A:1B:2C:3D:4E:', bytes: null },
    { name: 'seven pairs', text: '0A:1B:2C:3D:4E:5F:60', bytes: null },
    { name: 'a single digit', text: '0A:1B:2C:3D:4E:5', bytes: null },
    { name: 'a non-hex letter', text: '0A:1B:2C:3D:4E:5G', bytes: null },
    { name: 'dashes', text: '0A-1B-2C-3D-4E-5F', bytes: null },
    { name: 'a doubled colon', text: '0A::1B:2C:3D:4E:5F', bytes: null },
    { name: 'a trailing colon', text: '0A:1B:2C:3D:4E:5F:', bytes: null },
    { name: 'empty', text: '', bytes: null },
  ])('takes back $name', ({ text, bytes }) => {
    expect(parseMac(text)).toEqual(bytes)
  })
})

describe('ServiceView', () => {
  it('without a selected device shows only the heading and sends nothing', async () => {
    const sock = connectFake()
    const w = await mountPage()
    expect(w.find('h2').text()).toBe('Please connect to the device first')
    expect(w.findAll('button')).toHaveLength(0)
    expect(sock.requests).toEqual([])
  })

  it('reads the MAC of the whole device when built, spinning for half a second', async () => {
    const sock = selectDevice()!
    const w = await mountPage()
    expect(sock.requests).toEqual([{ cmd: 'read_mac', deviceId: 1, ip: '10.0.0.1' }])
    expect(macButton(w).classes()).toContain('ant-btn-loading')
    await vi.advanceTimersByTimeAsync(500)
    expect(macButton(w).classes()).not.toContain('ant-btn-loading')
  })

  it('shows the MAC the device reports, and clicking it reads again', async () => {
    const sock = selectDevice()!
    const w = await mountPage()
    expect(macButton(w).text()).toBe('')
    sock.reply(resp({ ...DEVICE, cmd: 'read_mac', screenId: 1, data: [10, 27, 44, 61, 78, 95] }))
    await flushPromises()
    expect(macButton(w).text()).toBe('0A:1B:2C:3D:4E:5F')
    // A spinning button takes no clicks.
    await vi.advanceTimersByTimeAsync(500)
    await macButton(w).trigger('click')
    expect(sock.requests.filter((r) => r.cmd === 'read_mac')).toHaveLength(2)
  })

  it.each([
    { name: 'connected', connected: true, ok: 1 },
    { name: 'not connected', connected: false, ok: 0 },
  ])('"Read FPGA ID" shows "ok" only when the request went out: $name', async ({ connected, ok }) => {
    const sock = selectDevice({ connected })
    const w = await mountPage()
    await click(w, 'Read FPGA ID')
    expect(success).toHaveBeenCalledTimes(ok)
    if (ok) expect(success).toHaveBeenCalledWith('ok')
    if (sock) expect(sock.requests.at(-1)).toEqual({ cmd: 'fpga_id', deviceId: 1, ip: '10.0.0.1' })
  })

  it('writes a well-formed MAC, then reads it back after half a second', async () => {
    const sock = selectDevice()!
    const w = await mountPage()
    await typeMac(w, ['0a', '1b', '2c', '3d', '4e', '5f'])
    await click(w, 'Write MAC')
    expect(error).not.toHaveBeenCalled()
    expect(sock.requests.at(-1)).toEqual({ cmd: 'write_mac', deviceId: 1, ip: '10.0.0.1', data: [10, 27, 44, 61, 78, 95] })
    expect(button(w, 'Write MAC').classes()).toContain('ant-btn-loading')
    await vi.advanceTimersByTimeAsync(500)
    expect(button(w, 'Write MAC').classes()).not.toContain('ant-btn-loading')
    expect(sock.requests.at(-1)).toEqual({ cmd: 'read_mac', deviceId: 1, ip: '10.0.0.1' })
  })

  it('refuses five pairs with "mac error" and the error status, sending nothing; a good one clears it', async () => {
    const sock = selectDevice()!
    const w = await mountPage()
    const before = sock.requests.length
    await typeMac(w, ['0A', '1B', '2C', '3D', '4E'])
    await click(w, 'Write MAC')
    expect(error).toHaveBeenCalledWith('mac error')
    expect(sock.requests).toHaveLength(before)
    expect(boxes(w).every((b) => b.attributes('aria-invalid') === 'true')).toBe(true)
    await typeMac(w, ['0A', '1B', '2C', '3D', '4E', '5F'])
    await click(w, 'Write MAC')
    expect(boxes(w).every((b) => b.attributes('aria-invalid') === 'false')).toBe(true)
    expect(sock.requests.at(-1)).toMatchObject({ cmd: 'write_mac' })
  })

  it('the arrow copies the shown MAC down, and "Write MAC" writes it back unchanged', async () => {
    const sock = selectDevice()!
    const w = await mountPage()
    sock.reply(resp({ ...DEVICE, cmd: 'read_mac', screenId: 1, data: [0, 17, 34, 51, 68, 255] }))
    await flushPromises()
    await w.find('.service-view__copy').trigger('click')
    await flushPromises()
    expect(boxes(w).map((b) => (b.element as HTMLInputElement).value)).toEqual(['00', '11', '22', '33', '44', 'FF'])
    await click(w, 'Write MAC')
    expect(sock.requests.at(-1)).toEqual({ cmd: 'write_mac', deviceId: 1, ip: '10.0.0.1', data: [0, 17, 34, 51, 68, 255] })
  })
})

describe('the MAC shown belongs to the device, not to a screen', () => {
  // Requests built from the device alone carry no screen, so a device answers
  // them on screen 0 or on whatever screen it likes.
  it.each([
    { name: 'answered on screen 0', current: 1, replyScreen: 0 },
    { name: 'answered on another screen', current: 1, replyScreen: 4 },
    { name: 'answered on the current screen', current: 2, replyScreen: 2 },
  ])('$name', async ({ current, replyScreen }) => {
    const sock = selectDevice()!
    const store = useDataCacheStore()
    // Both screens have answered a read, as they do before the dialog opens.
    for (const screenId of [1, 2]) store.update(resp({ ...DEVICE, cmd: 'read', screenId, data: [5] }))
    store.CurrentScreenId = current
    const w = await mountPage()
    sock.reply(resp({ ...DEVICE, cmd: 'read_mac', screenId: replyScreen, data: [10, 27, 44, 61, 78, 95] }))
    await flushPromises()
    expect(macButton(w).text()).toBe('0A:1B:2C:3D:4E:5F')
  })

  it('a written MAC shows on every screen of that device and on no other device', async () => {
    const sock = selectDevice()!
    const store = useDataCacheStore()
    const other = { deviceId: 2, deviceCode: 2, ip: '10.0.0.2' }
    for (const screenId of [1, 2]) {
      store.update(resp({ ...DEVICE, cmd: 'read', screenId, data: [5] }))
      store.update(resp({ ...other, cmd: 'read', screenId, data: [5] }))
    }
    const w = await mountPage()
    sock.reply(resp({ ...DEVICE, cmd: 'write_mac', screenId: 0, data: [1, 2, 3, 4, 5, 255] }))
    await flushPromises()
    for (const screenId of [1, 2]) {
      store.CurrentScreenId = screenId
      await flushPromises()
      expect(macButton(w).text()).toBe('01:02:03:04:05:FF')
    }
    store.CurrentDevice = { ...other }
    await flushPromises()
    expect(macButton(w).text()).toBe('')
  })
})
