// The arithmetic of `FreeSlider`: where a value sits on the rail and how a
// value reached by pixels or by an animation is tidied to the slider's grid.

export interface SliderRange {
  min: number
  max: number
  step: number
  minLimit?: number
  maxLimit?: number
}

export function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v))
}

/** Where `v` sits between `min` and `max`, 0..1. */
export function fraction(v: number, { min, max }: SliderRange): number {
  if (max <= min) return 0
  return clamp((v - min) / (max - min), 0, 1)
}

/** The bounds a user may reach: the range narrowed by the limits. */
export function effectiveBounds(r: SliderRange): [lo: number, hi: number] {
  return [Math.max(r.min, r.minLimit ?? r.min), Math.min(r.max, r.maxLimit ?? r.max)]
}

/** Pixels per step on a rail of `length` pixels. */
export function stepPixels(length: number, { min, max, step }: SliderRange): number {
  const steps = (max - min) / step
  return steps > 0 ? length / steps : length
}

function decimals(step: number): number {
  const text = String(step)
  const exp = /e-(\d+)$/.exec(text)
  if (exp) return Number(exp[1]) + (text.split('e')[0].split('.')[1]?.length ?? 0)
  return text.split('.')[1]?.length ?? 0
}

/**
 * Removes the floating-point noise of a value reached by adding steps or by
 * interpolating. Below one step the value snaps to 0 or to one step (keeping
 * its sign, so a value just below zero never jumps to the positive side);
 * otherwise it is rounded to as many significant digits as its integer part
 * has plus the decimals of the step.
 */
export function tidy(t: number, step: number): number {
  const size = Math.abs(t)
  if (size < step) {
    if (size < step / 2) return 0
    return t < 0 ? -step : step
  }
  const whole = Math.trunc(size)
  const digits = decimals(step) + (whole !== 0 ? String(whole).length : 0)
  return Number(t.toPrecision(Math.max(1, Math.min(100, digits))))
}

/** The value `steps` steps away from `from`, tidied and kept within the effective bounds. */
export function stepFrom(from: number, steps: number, r: SliderRange): number {
  const [lo, hi] = effectiveBounds(r)
  return clamp(tidy(clamp(from, r.min, r.max) + steps * r.step, r.step), lo, hi)
}

/** CSS ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), as control points for the tween. */
export const EASE_IN_OUT: [number, number, number, number] = [0.42, 0, 0.58, 1]

/** Length of the rail-click run and of a glide to an outside value. */
export const RUN_MS = 300
