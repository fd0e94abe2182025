import { expect } from 'vitest'

/**
 * `expect.poll` with a deadline fit for a loaded two-core machine: Vitest's
 * one second is shorter than a single page reaction takes there at times.
 */
export function poll<T>(read: () => T | Promise<T>, timeout = 15_000) {
  return expect.poll(read, { timeout, interval: 100 })
}
