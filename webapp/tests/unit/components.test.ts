import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import AddSelect from '@/components/AddSelect.vue'
import SearchInput from '@/components/SearchInput.vue'
import { isIPv4 } from '@/components/ipv4'
import { i18n } from '@/i18n'

beforeEach(() => {
  setActivePinia(createPinia())
  document.body.innerHTML = ''
})

describe('isIPv4', () => {
  it.each([
    ['192.168.1.10', true],
    ['0.0.0.0', true],
    ['255.255.255.255', true],
    // Leading zeros: the server refuses them (inet_pton), so the page does too.
    ['001.2.3.4', false],
    ['192.168.001.020', false],
    ['10.0.0.00', false],
    ['10.0.0.0', true],
    ['10.100.200.250', true],
    ['256.1.1.1', false],
    ['192.168.1', false],
    ['1.2.3.4.5', false],
    ['1.2.3.', false],
    ['1.2.3.1234', false],
    ['a.b.c.d', false],
    [' 1.2.3.4', false],
  ])('%s -> %s', (text, valid) => {
    expect(isIPv4(text)).toBe(valid)
  })
})

describe('SearchInput', () => {
  function mountSearch() {
    return mount(SearchInput, { props: { placeholder: 'ip' }, attachTo: document.body })
  }

  it('turns red on an invalid address and emits nothing for it', async () => {
    const w = mountSearch()
    const input = w.find('input')
    await input.setValue('192.168.1')
    expect(w.find('.ant-input-affix-wrapper-status-error, .ant-input-status-error').exists()).toBe(true)
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    expect(w.emitted('search')).toBeUndefined()
    w.unmount()
  })

  it.each([
    { typed: '192.168.1', search: undefined, invalid: [['192.168.1']] },
    { typed: ' 10.0.0.7 ', search: [['10.0.0.7']], invalid: undefined },
    { typed: '  ', search: undefined, invalid: undefined },
  ])('on Enter, "$typed" gives search $search and invalid $invalid', async ({ typed, search, invalid }) => {
    const w = mountSearch()
    const input = w.find('input')
    await input.setValue(typed)
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    expect(w.emitted('search')).toEqual(search)
    expect(w.emitted('invalid')).toEqual(invalid)
    w.unmount()
  })

  it('emits a valid address on Enter', async () => {
    const w = mountSearch()
    const input = w.find('input')
    await input.setValue('10.0.0.7')
    expect(w.find('.ant-input-affix-wrapper-status-error, .ant-input-status-error').exists()).toBe(false)
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    expect(w.emitted('search')).toEqual([['10.0.0.7']])
    w.unmount()
  })
})

describe('AddSelect', () => {
  function mountOpen(options: number[]) {
    const w = mount(AddSelect, {
      props: {
        value: 38400,
        options,
        'onUpdate:options': (v: number[]) => w.setProps({ options: v }),
        open: true,
      },
      attachTo: document.body,
      global: { plugins: [i18n] },
    })
    return w
  }

  it('appends the typed number and empties the field', async () => {
    const w = mountOpen([38400])
    await nextTick()
    // The number field loads with the open dropdown.
    const field = await vi.waitFor(() => {
      const f = document.body.querySelector<HTMLInputElement>('.add-select__tools input')
      if (!f) throw new Error('number field not loaded yet')
      return f
    }, { timeout: 20000 })
    field.value = '115200'
    field.dispatchEvent(new Event('input'))
    await nextTick()
    document.body.querySelector<HTMLButtonElement>('button[aria-label="add"]')!.click()
    await flushPromises()
    expect(w.emitted('update:options')!.at(-1)).toEqual([[38400, 115200]])
    expect(field.value).toBe('')
    w.unmount()
  })

  it('adds nothing from an empty field and empties the list with the stop button', async () => {
    const w = mountOpen([38400, 19200])
    await nextTick()
    document.body.querySelector<HTMLButtonElement>('button[aria-label="add"]')!.click()
    await flushPromises()
    expect(w.emitted('update:options')).toBeUndefined()
    document.body.querySelector<HTMLButtonElement>('button[aria-label="clear"]')!.click()
    await flushPromises()
    expect(w.emitted('update:options')).toEqual([[[]]])
    w.unmount()
  })
})

afterEach(() => vi.useRealTimers())
