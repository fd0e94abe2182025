import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import XInputNumber from '@/components/controls/XInputNumber.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

function mountBox(props: Record<string, unknown>) {
  wrapper = mount(XInputNumber, { props, attachTo: document.body })
  return wrapper
}

async function startEditing(w: VueWrapper) {
  await w.find('input').trigger('click')
  return w.find('input')
}

/** Types `text` into the edit box and confirms it with Enter. */
async function enter(w: VueWrapper, text: string) {
  const box = await startEditing(w)
  await box.setValue(text)
  await box.trigger('keydown', { key: 'Enter', keyCode: 13, which: 13 })
  await flushPromises()
}

const afterChanges = (w: VueWrapper) => (w.emitted('afterChange') ?? []).map((e) => e[0])

describe('confirming an entry', () => {
  it.each([
    { name: 'step 10 rounds 25 down to 20', step: 10, text: '25', out: 20 },
    { name: 'step 10 rounds 26 up to 30', step: 10, text: '26', out: 30 },
    { name: 'step 10 keeps 40', step: 10, text: '40', out: 40 },
    { name: 'step 1 keeps every whole number', step: 1, text: '37', out: 37 },
    { name: 'rounding up stays within the maximum', step: 6, max: 100, text: '100', out: 100 },
  ])('$name', async ({ text, out, ...props }) => {
    const w = mountBox({ value: 0, ...props })
    await enter(w, text)
    expect(w.emitted('update:value')!.at(-1)).toEqual([out])
    expect(afterChanges(w)).toEqual([out])
  })

  it('reports an entry equal to the current value all the same', async () => {
    const w = mountBox({ value: 42 })
    await enter(w, '42')
    expect(afterChanges(w)).toEqual([42])
  })

  it('changes nothing for an empty entry', async () => {
    const w = mountBox({ value: 42 })
    await enter(w, '')
    expect(w.emitted('update:value')).toBeUndefined()
    expect(w.emitted('afterChange')).toBeUndefined()
  })

  it('confirms with the check button', async () => {
    const w = mountBox({ value: 5 })
    const box = await startEditing(w)
    await box.setValue('64')
    await w.find('button[aria-label="confirm"]').trigger('click')
    await flushPromises()
    expect(afterChanges(w)).toEqual([64])
    expect(w.find('button[aria-label="confirm"]').exists()).toBe(false)
  })

  it('reports the value only on the next view update', async () => {
    const w = mountBox({ value: 5 })
    const box = await startEditing(w)
    await box.setValue('7')
    const dispatched = box.trigger('keydown', { key: 'Enter', keyCode: 13, which: 13 })
    expect(w.emitted('update:value')).toEqual([[7]])
    expect(w.emitted('afterChange')).toBeUndefined()
    await dispatched
    await flushPromises()
    expect(afterChanges(w)).toEqual([7])
  })
})

describe('leaving the box', () => {
  it('ends editing 200 ms after the focus is lost, dropping the entry', async () => {
    vi.useFakeTimers()
    const w = mountBox({ value: 5 })
    const box = await startEditing(w)
    await box.setValue('9')
    await box.trigger('blur')
    await vi.advanceTimersByTimeAsync(150)
    expect(w.find('button[aria-label="confirm"]').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(100)
    expect(w.find('button[aria-label="confirm"]').exists()).toBe(false)
    expect(w.emitted('afterChange')).toBeUndefined()
  })

  it('still counts a click on the check button right after the focus left the box', async () => {
    vi.useFakeTimers()
    const w = mountBox({ value: 5 })
    const box = await startEditing(w)
    await box.setValue('9')
    await box.trigger('blur')
    await vi.advanceTimersByTimeAsync(50)
    await w.find('button[aria-label="confirm"]').trigger('click')
    await vi.runAllTimersAsync()
    expect(afterChanges(w)).toEqual([9])
  })
})

it('does not start editing while disabled', async () => {
  const w = mountBox({ value: 5, disabled: true })
  await w.find('input').trigger('click')
  expect(w.find('button[aria-label="confirm"]').exists()).toBe(false)
})

describe('editing again right after a confirm', () => {
  // Confirming removes the focused edit box, whose blur starts the grace
  // timer; opening the box again at once must not be ended by that timer.
  it('stays open for typing', async () => {
    vi.useFakeTimers()
    const w = mountBox({ value: 1, step: 1 })
    const box = await startEditing(w)
    await box.setValue('5')
    // The blur comes after the confirm, while the box is being taken away.
    void box.trigger('keydown', { key: 'Enter', keyCode: 13, which: 13 })
    void box.trigger('blur')
    await flushPromises()
    await startEditing(w)
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(w.find('.x-input-number__confirm').exists()).toBe(true)
  })
})
