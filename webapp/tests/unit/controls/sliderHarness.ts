// Mounting a slider in the page with a rail of known geometry, and pointer
// gestures on it. happy-dom lays nothing out, so the rail's box is given.
import type { DOMWrapper } from '@vue/test-utils'

/** A mounted component or any element found in one. */
type Findable = { find(selector: string): DOMWrapper<Element> }

export const RAIL = { left: 100, top: 50, width: 200, height: 30 }

export function giveRailBox(wrapper: Findable, box = RAIL): HTMLElement {
  const rail = wrapper.find('[role="slider"]').element as HTMLElement
  rail.getBoundingClientRect = () =>
    ({
      ...box,
      x: box.left,
      y: box.top,
      right: box.left + box.width,
      bottom: box.top + box.height,
      toJSON: () => box,
    }) as DOMRect
  return rail
}

function pointer(type: string, x: number, y: number): PointerEvent {
  return new PointerEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true })
}

/** Presses the knob at (x, y), moves through `path`, and lets go unless told not to. */
export function drag(wrapper: Findable, path: number[], { release = true, y = RAIL.top } = {}) {
  const knob = wrapper.find('[data-testid="free-slider-knob"]').element
  knob.dispatchEvent(pointer('pointerdown', path[0], y))
  for (const x of path.slice(1)) document.dispatchEvent(pointer('pointermove', x, y))
  if (release) document.dispatchEvent(pointer('pointerup', path[path.length - 1], y))
}

export function dragVertical(wrapper: Findable, ys: number[], x = RAIL.left) {
  const knob = wrapper.find('[data-testid="free-slider-knob"]').element
  knob.dispatchEvent(pointer('pointerdown', x, ys[0]))
  for (const y of ys.slice(1)) document.dispatchEvent(pointer('pointermove', x, y))
  document.dispatchEvent(pointer('pointerup', x, ys[ys.length - 1]))
}

/** Presses the rail (not the knob) at the page position x. */
export function clickRail(wrapper: Findable, x: number, y = RAIL.top + 10) {
  const rail = wrapper.find('[role="slider"]').element
  rail.dispatchEvent(pointer('pointerdown', x, y))
  document.dispatchEvent(pointer('pointerup', x, y))
}
