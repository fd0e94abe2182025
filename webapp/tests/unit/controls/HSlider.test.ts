import { afterEach, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import HSlider from '@/components/controls/HSlider.vue'
import { clickRail, drag, giveRailBox, RAIL } from './sliderHarness'

// The page's handler is what HSlider reports as "afterChange"; each report is one device write.
let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

function mountRow(value: number) {
  wrapper = mount(HSlider, {
    props: { value, 'onUpdate:value': (v: number) => wrapper!.setProps({ value: v }) },
    attachTo: document.body,
  })
  giveRailBox(wrapper)
  return wrapper
}

const writes = (w: VueWrapper) => (w.emitted('afterChange') ?? []).map((e) => e[0])

it.each([
  { name: 'a drag across the range writes once, on release', path: [150, 170, 250, 300], out: [100] },
  { name: 'a drag that never changes the value writes nothing', path: [150, 150.4, 150.8], out: [] },
  { name: 'a drag away and back writes the unchanged value once', path: [150, 170, 150], out: [50] },
])('$name', async ({ path, out }) => {
  const w = mountRow(50)
  drag(w, path, { release: false })
  await flushPromises()
  expect(w.emitted('afterChange')).toBeUndefined()
  document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }))
  await flushPromises()
  expect(writes(w)).toEqual(out)
})

it.each([
  { name: 'writes a non-zero value', value: 30, out: [30] },
  { name: 'writes nothing for 0', value: 0, out: [] },
])('a rail click at the knob itself $name', async ({ value, out }) => {
  vi.useFakeTimers()
  const w = mountRow(value)
  clickRail(w, RAIL.left + value * 2)
  await vi.advanceTimersByTimeAsync(400)
  expect(writes(w)).toEqual(out)
})

it('a rail click writes the target once, after the run', async () => {
  vi.useFakeTimers()
  const w = mountRow(10)
  clickRail(w, RAIL.left + 120)
  await vi.advanceTimersByTimeAsync(200)
  expect(w.emitted('afterChange')).toBeUndefined()
  await vi.advanceTimersByTimeAsync(200)
  expect(writes(w)).toEqual([60])
})

it('a confirmed number entry always writes, also when unchanged', async () => {
  const w = mountRow(40)
  for (const text of ['40', '41']) {
    await w.find('.ant-input-number input').trigger('click')
    const box = w.find('.ant-input-number input')
    await box.setValue(text)
    await box.trigger('keydown', { key: 'Enter', keyCode: 13, which: 13 })
    await flushPromises()
  }
  expect(writes(w)).toEqual([40, 41])
  expect((w.props() as { value?: number }).value).toBe(41)
})
