import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { i18n } from '@/i18n'
import { sendUmdV3, sendUmdV5 } from '@/api/umd'
import { notify } from '@/composables/notify'
import UmdSenderView from '@/views/UmdSenderView.vue'
import UMDV3 from '@/views/UmdSenderViewV3.vue'
import UMDV5 from '@/views/UmdSenderViewV5.vue'

vi.mock('@/api/umd', () => ({
  sendUmdV3: vi.fn(() => Promise.resolve({ message: 'ok' })),
  sendUmdV5: vi.fn(() => Promise.resolve({ message: 'ok' })),
}))

const ASCII = '16 displayable ASCII characters in the range 20 hex to 7E hex. '

let wrapper: VueWrapper | undefined
let success: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  document.body.innerHTML = ''
  vi.mocked(sendUmdV3).mockClear()
  vi.mocked(sendUmdV5).mockClear()
  success = vi.spyOn(notify, 'success').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function mountForm(component: typeof UMDV3 | typeof UMDV5) {
  wrapper = mount(component, { attachTo: document.body, global: { plugins: [i18n] } })
  await flushPromises()
  return wrapper
}

/** Lets checks finish and their messages show; the UI kit takes a
 * message away only after a short timer. */
async function settle() {
  await flushPromises()
  await new Promise((resolve) => setTimeout(resolve, 20))
  await flushPromises()
}

/** The form item whose label reads `label`. */
function item(w: VueWrapper, label: string) {
  const found = w.findAll('.ant-form-item').find((i) => i.find('.ant-form-item-label').text() === label)
  if (!found) throw new Error(`no form item labelled ${label}`)
  return found
}

const errorsOf = (w: VueWrapper, label: string) =>
  item(w, label)
    .findAll('.ant-form-item-explain-error')
    .map((e) => e.element.textContent)

/** Types each part into its box of the address control, one box at a time as
 * the operator would (the UI kit shows whichever check finishes last). */
async function typeIp(w: VueWrapper, parts: string[]) {
  const boxes = item(w, 'IP').findAll('input')
  for (const [i, part] of parts.entries()) {
    await boxes[i].setValue(part)
    await settle()
  }
}

async function pressSend(w: VueWrapper) {
  // The kit spaces out a two-character Chinese caption ("发 送").
  const button = w.findAll('button').find((b) => b.text().replace(/\s/g, '') === i18n.global.t('Send'))!
  await button.trigger('click')
  // Checks and the post resolve over several rounds.
  for (let i = 0; i < 5; i++) await flushPromises()
  await settle()
}

async function setText(w: VueWrapper, label: string, text: string) {
  await item(w, label).find('input:not([type="checkbox"])').setValue(text)
  await settle()
}

describe('IP check', () => {
  it.each([
    { name: 'nothing typed', parts: [], message: 'Please input ip' },
    { name: 'three boxes (192.168.1)', parts: ['192', '168', '1'], message: 'invalid ip' },
    { name: 'a part above 255', parts: ['10', '0', '0', '256'], message: 'invalid ip' },
    // The server refuses leading zeros (inet_pton): so does the page.
    { name: 'leading zeros (192.168.001.020)', parts: ['192', '168', '001', '020'], message: 'invalid ip' },
    { name: 'one part 00', parts: ['10', '0', '0', '00'], message: 'invalid ip' },
  ])('$name is refused with "$message" and nothing is posted', async ({ parts, message }) => {
    for (const [form, post] of [
      [UMDV3, sendUmdV3],
      [UMDV5, sendUmdV5],
    ] as const) {
      const w = await mountForm(form)
      await typeIp(w, parts)
      await pressSend(w)
      expect(errorsOf(w, 'IP')).toEqual([message])
      expect(post).not.toHaveBeenCalled()
      w.unmount()
      wrapper = undefined
    }
  })

  it('shows the message while typing, before any send', async () => {
    const w = await mountForm(UMDV3)
    await typeIp(w, ['192', '168', '1'])
    expect(errorsOf(w, 'IP')).toEqual(['invalid ip'])
    await typeIp(w, ['192', '168', '1', '20'])
    expect(errorsOf(w, 'IP')).toEqual([])
  })
})

describe('required numbers', () => {
  const NUMBER = 'Please input a number'

  /** Empties the number box of the item labelled `label` (within `scope`). */
  async function emptyNumber(scope: VueWrapper | ReturnType<VueWrapper['find']>, label: string) {
    const found = scope.findAll('.ant-form-item').find((i) => i.find('.ant-form-item-label').text() === label)
    if (!found) throw new Error(`no form item labelled ${label}`)
    await found.find('.ant-input-number input').setValue('')
    await settle()
    return found
  }

  it.each([
    { form: 'V3.1', label: 'Port' },
    { form: 'V3.1', label: 'Address' },
    { form: 'V5.0', label: 'Port' },
    { form: 'V5.0', label: 'Screen' },
    { form: 'V5.0', label: 'Index' },
  ])('an emptied $label box on the $form form is refused and nothing is posted', async ({ form, label }) => {
    const v5 = form === 'V5.0'
    const w = await mountForm(v5 ? UMDV5 : UMDV3)
    await typeIp(w, ['10', '0', '0', '7'])
    const box = await emptyNumber(w, label)
    await pressSend(w)
    expect(box.findAll('.ant-form-item-explain-error').map((e) => e.element.textContent)).toEqual([NUMBER])
    expect(v5 ? sendUmdV5 : sendUmdV3).not.toHaveBeenCalled()

    // A number typed again lifts the refusal, and the post carries it.
    await box.find('.ant-input-number input').setValue('3')
    await settle()
    await pressSend(w)
    expect(box.findAll('.ant-form-item-explain-error')).toHaveLength(0)
    const body = vi.mocked(v5 ? sendUmdV5 : sendUmdV3).mock.calls[0][0] as Record<string, unknown>
    const posted = label === 'Index' ? (body.Displays as Record<string, unknown>[])[0].Index : body[label]
    expect(posted).toBe(3)
  })

  it('shows the message in Chinese and Spanish', async () => {
    for (const [locale, text] of [
      ['zhCN', '请输入数字'],
      ['esES', 'Introduzca un número'],
    ] as const) {
      i18n.global.locale.value = locale
      try {
        const w = await mountForm(UMDV3)
        const box = await emptyNumber(w, w.findAll('.ant-form-item-label')[1].text())
        await pressSend(w)
        expect(box.findAll('.ant-form-item-explain-error').map((e) => e.element.textContent)).toEqual([text])
        w.unmount()
        wrapper = undefined
      } finally {
        i18n.global.locale.value = 'enUS'
      }
    }
  })
})

describe('3.1 form', () => {
  it('posts its initial values with the address typed, and shows "ok"', async () => {
    const w = await mountForm(UMDV3)
    await typeIp(w, ['10', '0', '0', '7'])
    await pressSend(w)
    expect(sendUmdV3).toHaveBeenCalledTimes(1)
    expect(vi.mocked(sendUmdV3).mock.calls[0][0]).toEqual({
      IP: '10.0.0.7',
      Port: 19522,
      Address: 1,
      Brightness: 0,
      T1: 0,
      T2: 0,
      T3: 0,
      T4: 0,
      Label: '',
    })
    expect(success).toHaveBeenCalledWith('ok')
  })

  it('posts a switched-on tally as 1 and never posts "Strict"', async () => {
    const w = await mountForm(UMDV3)
    await typeIp(w, ['10', '0', '0', '7'])
    await item(w, 'Tally 3').find('button[role="switch"]').trigger('click')
    await setText(w, 'Display Data', 'CAM 1')
    await pressSend(w)
    const body = vi.mocked(sendUmdV3).mock.calls[0][0] as Record<string, unknown>
    expect(body).toMatchObject({ T1: 0, T2: 0, T3: 1, T4: 0, Label: 'CAM 1' })
    expect(Object.keys(body)).not.toContain('Strict')
  })

  it.each([
    { name: 'strict refuses é', strict: true, text: 'Café', posted: false },
    { name: 'strict refuses a tab', strict: true, text: 'A\tB', posted: false },
    { name: 'strict takes the whole printable range', strict: true, text: ' ~Az09', posted: true },
    { name: 'strict does not limit the length', strict: true, text: 'x'.repeat(40), posted: true },
    { name: 'cleared, é goes out', strict: false, text: 'Café', posted: true },
  ])('$name', async ({ strict, text, posted }) => {
    const w = await mountForm(UMDV3)
    await typeIp(w, ['10', '0', '0', '7'])
    if (!strict) await item(w, 'Display Data').find('input[type="checkbox"]').setValue(false)
    await setText(w, 'Display Data', text)
    await pressSend(w)
    if (posted) {
      expect(errorsOf(w, 'Display Data')).toEqual([])
      expect(vi.mocked(sendUmdV3).mock.calls[0][0]).toMatchObject({ Label: text })
    } else {
      expect(errorsOf(w, 'Display Data')).toEqual([ASCII])
      expect(sendUmdV3).not.toHaveBeenCalled()
    }
  })

  it('clearing "Strict" lifts a shown refusal; ticking it again brings it back', async () => {
    const w = await mountForm(UMDV3)
    await setText(w, 'Display Data', 'é')
    expect(errorsOf(w, 'Display Data')).toEqual([ASCII])
    const box = item(w, 'Display Data').find('input[type="checkbox"]')
    await box.setValue(false)
    await settle()
    expect(errorsOf(w, 'Display Data')).toEqual([])
    await box.setValue(true)
    await settle()
    expect(errorsOf(w, 'Display Data')).toEqual([ASCII])
  })

  it('a failed post leaves the values and shows no "ok"', async () => {
    vi.mocked(sendUmdV3).mockRejectedValueOnce({ title: 'boom' })
    const w = await mountForm(UMDV3)
    await typeIp(w, ['10', '0', '0', '7'])
    await setText(w, 'Display Data', 'keep me')
    await pressSend(w)
    expect(success).not.toHaveBeenCalled()
    expect((item(w, 'Display Data').find('input:not([type="checkbox"])').element as HTMLInputElement).value).toBe(
      'keep me',
    )
  })
})

describe('5.0 form', () => {
  const tabs = (w: VueWrapper) => w.findAll('.ant-tabs-tab').map((t) => t.text())
  const addTab = async (w: VueWrapper) => {
    await w.find('.ant-tabs-nav-add').trigger('click')
    await flushPromises()
  }
  /** The form items of the display tab now shown. */
  const shown = (w: VueWrapper) => w.find('.ant-tabs-tabpane-active')

  it('posts its initial values: one display, Stream true, no Brightness', async () => {
    const w = await mountForm(UMDV5)
    await typeIp(w, ['192', '168', '1', '20'])
    await pressSend(w)
    expect(vi.mocked(sendUmdV5).mock.calls[0][0]).toEqual({
      IP: '192.168.1.20',
      Port: 19522,
      Stream: true,
      Screen: 1,
      Displays: [{ Index: 0, LH: 0, RH: 0, TXT: 0, Label: '' }],
    })
    expect(success).toHaveBeenCalledWith('ok')
  })

  it('the stream switch is on by default; switched off, the plain form is posted', async () => {
    const w = await mountForm(UMDV5)
    await typeIp(w, ['192', '168', '1', '20'])
    const toggle = item(w, 'Stream form').find('button[role="switch"]')
    expect(toggle.attributes('aria-checked')).toBe('true')
    expect(item(w, 'Stream form').text()).toContain("TSL's TCP form")
    await toggle.trigger('click')
    await flushPromises()
    expect(toggle.attributes('aria-checked')).toBe('false')
    await pressSend(w)
    expect(vi.mocked(sendUmdV5).mock.calls[0][0]).toMatchObject({ Stream: false })
    await toggle.trigger('click')
    await flushPromises()
    await pressSend(w)
    expect(vi.mocked(sendUmdV5).mock.calls[1][0]).toMatchObject({ Stream: true })
  })

  it('a display posts Brightness only once its slider has moved', async () => {
    const w = await mountForm(UMDV5)
    await typeIp(w, ['192', '168', '1', '20'])
    await addTab(w)
    // The slider of the new, shown display; the first display stays untouched.
    const slider = shown(w).find('.ant-slider')
    const handle = shown(w).find('.ant-slider-handle')
    ;(slider.element as HTMLElement).focus()
    await handle.trigger('keydown', { key: 'ArrowRight', keyCode: 39, which: 39 })
    await flushPromises()
    await pressSend(w)
    const displays = (vi.mocked(sendUmdV5).mock.calls[0][0] as { Displays: object[] }).Displays
    expect(displays).toHaveLength(2)
    expect(displays[0]).not.toHaveProperty('Brightness')
    expect(displays[1]).toMatchObject({ Brightness: 1 })
  })

  it('a tab character in a display text is refused, even in a tab not shown', async () => {
    const w = await mountForm(UMDV5)
    await typeIp(w, ['192', '168', '1', '20'])
    await setText(w, 'Text', 'A\tB')
    expect(errorsOf(w, 'Text')).toEqual([ASCII])
    await addTab(w)
    await pressSend(w)
    expect(sendUmdV5).not.toHaveBeenCalled()
    // The failing display is brought into view with its message.
    expect(tabs(w)[0]).toBe('Display 0')
    expect(w.find('.ant-tabs-tab-active').element).toBe(w.findAll('.ant-tabs-tab')[0].element)
  })

  it('tabs are titled by Index, close only while more than one, and closing shows the first', async () => {
    const w = await mountForm(UMDV5)
    expect(w.findAll('.ant-tabs-tab-remove')).toHaveLength(0)
    await addTab(w)
    await addTab(w)
    expect(tabs(w)).toEqual(['Display 0', 'Display 0', 'Display 0'])
    await shown(w).find('.ant-input-number input').setValue('7')
    await flushPromises()
    expect(tabs(w)).toEqual(['Display 0', 'Display 0', 'Display 7'])
    // Close the middle one: the list keeps the others in order.
    await w.findAll('.ant-tabs-tab-remove')[1].trigger('click')
    await flushPromises()
    expect(tabs(w)).toEqual(['Display 0', 'Display 7'])
    expect(w.find('.ant-tabs-tab-active').text()).toBe('Display 0')
    await w.findAll('.ant-tabs-tab-remove')[0].trigger('click')
    await flushPromises()
    expect(tabs(w)).toEqual(['Display 7'])
    expect(w.findAll('.ant-tabs-tab-remove')).toHaveLength(0)
  })
})

describe('UmdSenderView', () => {
  it('shows V5.0 first and offers V3.1', async () => {
    wrapper = mount(UmdSenderView, { attachTo: document.body, global: { plugins: [i18n] } })
    await flushPromises()
    const tabTexts = wrapper.findAll('.umd-sender-view > .ant-tabs-nav .ant-tabs-tab').map((t) => t.text())
    expect(tabTexts).toEqual(['V5.0', 'V3.1'])
    expect(wrapper.find('.umd-sender-view > .ant-tabs-nav .ant-tabs-tab-active').text()).toBe('V5.0')
  })
})
