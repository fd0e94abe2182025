import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import FreeSlider from '@/components/controls/FreeSlider.vue'
import { tidy, stepFrom } from '@/components/controls/freeSliderMath'
import { clickRail, drag, dragVertical, giveRailBox, RAIL } from './sliderHarness'

let wrapper: VueWrapper | undefined

function mountSlider(props: Record<string, unknown>) {
  wrapper = mount(FreeSlider, { props, attachTo: document.body })
  giveRailBox(wrapper)
  return wrapper
}

const changes = (w: VueWrapper) => (w.emitted('change') ?? []).map((e) => e[0] as number)
const afterChanges = (w: VueWrapper) => (w.emitted('afterChange') ?? []).map((e) => e[0] as number)

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

describe('tidying a value', () => {
  it.each([
    { name: 'below half a step snaps to 0', t: 0.4, step: 1, out: 0 },
    { name: 'half a step or more snaps to one step', t: 0.5, step: 1, out: 1 },
    { name: 'a negative value near zero keeps its sign', t: -0.7, step: 1, out: -1 },
    { name: 'whole steps round to whole numbers', t: 25.6, step: 1, out: 26 },
    { name: 'floating-point noise goes', t: 0.30000000000000004, step: 0.1, out: 0.3 },
    { name: 'one decimal for a step of 0.1', t: 3.14159, step: 0.1, out: 3.1 },
    { name: 'two decimals for a step of 0.01', t: 12.3456, step: 0.01, out: 12.35 },
    { name: 'large values keep all their integer digits', t: 3839.6, step: 1, out: 3840 },
  ])('$name', ({ t, step, out }) => {
    expect(tidy(t, step)).toBe(out)
  })

  it.each([
    { name: 'adds steps to the start value', from: 50, steps: 3, out: 53 },
    { name: 'stops at the maximum', from: 98, steps: 10, out: 100 },
    { name: 'stops at the minimum limit', from: 25, steps: -10, minLimit: 20, out: 20 },
    { name: 'stops at the maximum limit', from: 75, steps: 10, maxLimit: 80, out: 80 },
    { name: 'counts from the start value cut to the range', from: 140, steps: -1, out: 99 },
  ])('$name', ({ from, steps, out, ...limits }) => {
    expect(stepFrom(from, steps, { min: 0, max: 100, step: 1, ...limits })).toBe(out)
  })
})

describe('dragging the knob', () => {
  // A 200 px rail over 0..100 in steps of 1: two pixels per step.
  it('moves by the accumulated movement in whole steps and reports the end once', () => {
    const w = mountSlider({ value: 50 })
    drag(w, [150, 153, 160, 171])
    // 3 px is 1.5 steps (rounds to 2), 10 px is 5, 21 px is 10.5 (rounds to 11).
    expect(changes(w)).toEqual([52, 55, 61])
    expect(w.emitted('update:value')!.map((e) => e[0])).toEqual([52, 55, 61])
    expect(afterChanges(w)).toEqual([61])
  })

  it('keeps counting when the pointer leaves the rail', () => {
    const w = mountSlider({ value: 90 })
    drag(w, [280, 300, 500, 260])
    // +20 (100), +220 clamps to 100, then -240 net -20 px from the start: 80.
    expect(changes(w)).toEqual([100, 80])
  })

  it('reports nothing before the button is released', () => {
    const w = mountSlider({ value: 10 })
    drag(w, [120, 130, 140], { release: false })
    expect(changes(w)).toEqual([15, 20])
    expect(w.emitted('afterChange')).toBeUndefined()
    document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }))
    expect(afterChanges(w)).toEqual([20])
  })

  it('counts leftward movement upward on a reversed slider', () => {
    const w = mountSlider({ value: 50, reverse: true })
    drag(w, [200, 190])
    expect(changes(w)).toEqual([55])
  })

  it('counts upward movement upward on a vertical slider', () => {
    wrapper = mount(FreeSlider, { props: { value: 50, vertical: true }, attachTo: document.body })
    giveRailBox(wrapper, { left: 0, top: 0, width: 30, height: 200 })
    dragVertical(wrapper, [100, 90, 120])
    expect(changes(wrapper)).toEqual([55, 40])
  })

  it('a press without movement reports nothing', () => {
    const w = mountSlider({ value: 50 })
    drag(w, [150])
    expect(w.emitted('change')).toBeUndefined()
    expect(w.emitted('afterChange')).toBeUndefined()
  })

  it('a movement under half a step changes nothing but still ends the interaction', () => {
    const w = mountSlider({ value: 50 })
    drag(w, [150, 150.5])
    expect(w.emitted('change')).toBeUndefined()
    expect(afterChanges(w)).toEqual([50])
  })

  it('does not move while disabled', () => {
    const w = mountSlider({ value: 50, disabled: true })
    drag(w, [150, 170])
    clickRail(w, RAIL.left + 10)
    expect(w.emitted('change')).toBeUndefined()
    expect(w.emitted('afterChange')).toBeUndefined()
  })

  it('respects the limits', () => {
    const w = mountSlider({ value: 50, minLimit: 40, maxLimit: 60 })
    drag(w, [200, 260, 100])
    expect(changes(w)).toEqual([60, 40])
  })
})

describe('clicking the rail', () => {
  beforeEach(() => vi.useFakeTimers())

  it('runs to the clicked step in 300 ms and reports the end once', async () => {
    const w = mountSlider({ value: 20 })
    // The knob of 20 sits 40 px in; a click 100 px in is 30 steps further.
    clickRail(w, RAIL.left + 100)
    await vi.advanceTimersByTimeAsync(150)
    const midway = changes(w)
    expect(midway[0]).toBe(20)
    expect(midway.at(-1)).toBeGreaterThan(20)
    expect(midway.at(-1)).toBeLessThan(50)
    expect(w.emitted('afterChange')).toBeUndefined()

    await vi.advanceTimersByTimeAsync(200)
    const all = changes(w)
    expect(all.at(-1)).toBe(50)
    // Whole steps only, each new, always on the way to the target.
    for (let i = 1; i < all.length; i++) expect(all[i]).toBeGreaterThan(all[i - 1])
    expect(all.every((v) => Number.isInteger(v))).toBe(true)
    expect(afterChanges(w)).toEqual([50])
  })

  it('measures the click from the right end on a reversed rail', async () => {
    const w = mountSlider({ value: 50, reverse: true })
    // Reversed: 50 sits 100 px from the right end; 160 px from the right end is +30 steps.
    clickRail(w, RAIL.left + RAIL.width - 160)
    await vi.advanceTimersByTimeAsync(400)
    expect(changes(w).at(-1)).toBe(80)
    expect(afterChanges(w)).toEqual([80])
  })

  it.each([
    { name: 'a non-zero value is reported as a change', value: 30, change: [30] },
    { name: 'a zero value raises no change', value: 0, change: [] },
  ])('at the knob itself: $name and the end is reported', async ({ value, change }) => {
    const w = mountSlider({ value })
    clickRail(w, RAIL.left + value * 2)
    await vi.advanceTimersByTimeAsync(400)
    expect(changes(w)).toEqual(change)
    expect(afterChanges(w)).toEqual([value])
  })

  it('a second click stops the first run, which then reports no end of its own', async () => {
    const w = mountSlider({ value: 0 })
    clickRail(w, RAIL.left + 200)
    await vi.advanceTimersByTimeAsync(100)
    const reached = changes(w).at(-1)!
    clickRail(w, RAIL.left + 2 * reached - 20)
    await vi.advanceTimersByTimeAsync(400)
    expect(afterChanges(w)).toEqual([reached - 10])
  })
})

describe('outside changes', () => {
  it('take the new value without reporting a change', async () => {
    const w = mountSlider({ value: 10 })
    await w.setProps({ value: 70 })
    expect(w.find('[role="slider"]').attributes('aria-valuenow')).toBe('70')
    expect(w.emitted('change')).toBeUndefined()
    // A drag then starts from the new value.
    drag(w, [240, 250])
    expect(changes(w)).toEqual([75])
  })
})

describe('scale marks', () => {
  const marks = (w: VueWrapper) => w.findAll('.free-slider__mark').map((m) => [m.text(), m.classes('free-slider__mark--limit')])

  it('show both ends, zero inside the range and the limits in red', () => {
    wrapper = mount(FreeSlider, { props: { min: -50, max: 50, minLimit: -20, maxLimit: 30 } })
    expect(marks(wrapper)).toEqual([
      ['-50', false],
      ['50', false],
      ['0', false],
      ['>-20', true],
      ['<30', true],
    ])
  })

  it.each([
    { name: 'switched off', props: { showMarker: false } },
    { name: 'disabled', props: { disabled: true } },
  ])('are not drawn when $name', ({ props }) => {
    wrapper = mount(FreeSlider, { props })
    expect(wrapper.find('.free-slider__mark').exists()).toBe(false)
  })
})
