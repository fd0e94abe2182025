import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { runFleet, TargetTimeout, type FleetJob } from '@/lib/fleet'
import { pause } from '@/stores/operation'

/** A log of what the jobs did, and jobs that write it. */
function recorder() {
  const log: string[] = []
  let inFlight = 0
  let most = 0
  /** A job on `target` that takes `ms` and reports its end. */
  const job = (target: string, name: string, ms: number): FleetJob => ({
    target,
    async run(signal, report) {
      inFlight++
      most = Math.max(most, inFlight)
      log.push(`start ${name}`)
      try {
        await pause(ms, signal)
        log.push(`end ${name}`)
        report(100)
      } finally {
        inFlight--
      }
    },
  })
  /** A job whose monitor never answers: it ends only with its signal. */
  const silent = (target: string): FleetJob => ({
    target,
    run: (signal) =>
      new Promise((_, reject) => {
        log.push(`start silent ${target}`)
        signal.addEventListener('abort', () => reject(new Error('aborted')), { once: true })
      }),
  })
  /** A job that never settles and ignores its signal. */
  const hung = (target: string): FleetJob => ({ target, run: () => new Promise(() => {}) })
  return { log, job, silent, hung, most: () => most }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('runFleet', () => {
  it.each([
    { name: 'one at a time (a serial line)', limit: 1, targets: 5, expectMost: 1, expectMs: 500 },
    { name: 'three at a time', limit: 3, targets: 7, expectMost: 3, expectMs: 300 },
    { name: 'more room than targets', limit: 32, targets: 4, expectMost: 4, expectMs: 100 },
  ])('keeps at most `limit` targets in flight: $name', async ({ limit, targets, expectMost, expectMs }) => {
    const r = recorder()
    const jobs = Array.from({ length: targets }, (_, i) => r.job(`t${i}`, `t${i}`, 100))
    const running = runFleet(jobs, { limit, signal: new AbortController().signal })
    await vi.advanceTimersByTimeAsync(expectMs - 1)
    // Waiting for a place takes whole rounds: the last round is not over yet.
    expect(r.log.filter((l) => l.startsWith('end')).length).toBeLessThan(targets)
    await vi.advanceTimersByTimeAsync(1)
    const outcome = await running
    expect(r.most()).toBe(expectMost)
    expect(outcome.done).toEqual(jobs.map((j) => j.target))
  })

  it('runs the jobs of one target in their order, never two at once, while targets overlap', async () => {
    const r = recorder()
    const jobs = [r.job('a', 'a1', 30), r.job('b', 'b1', 10), r.job('a', 'a2', 10), r.job('b', 'b2', 30), r.job('a', 'a3', 5)]
    const running = runFleet(jobs, { limit: 2, signal: new AbortController().signal })
    await vi.advanceTimersByTimeAsync(1000)
    await running
    const own = (t: string) => r.log.filter((l) => l.endsWith(` ${t}1`) || l.endsWith(` ${t}2`) || l.endsWith(` ${t}3`))
    expect(own('a')).toEqual(['start a1', 'end a1', 'start a2', 'end a2', 'start a3', 'end a3'])
    expect(own('b')).toEqual(['start b1', 'end b1', 'start b2', 'end b2'])
    // b's work happened while a's was under way.
    expect(r.log.indexOf('end b1')).toBeLessThan(r.log.indexOf('end a1'))
  })

  it('a stop reaches every running target at once and starts nothing more', async () => {
    const r = recorder()
    const stop = new AbortController()
    const jobs = ['a', 'b', 'c', 'd', 'e'].map((t) => r.job(t, t, 1000))
    const running = runFleet(jobs, { limit: 3, signal: stop.signal })
    await vi.advanceTimersByTimeAsync(100)
    stop.abort()
    await vi.advanceTimersByTimeAsync(0)
    const outcome = await running
    expect(r.log).toEqual(['start a', 'start b', 'start c'])
    expect(outcome).toEqual({ done: [], failed: [], unfinished: ['a', 'b', 'c', 'd', 'e'] })
  })

  it.each([
    { name: 'a job that fails on its signal', make: (r: ReturnType<typeof recorder>) => r.silent('quiet') },
    { name: 'a job that ignores its signal', make: (r: ReturnType<typeof recorder>) => r.hung('quiet') },
  ])('a monitor that never answers fails alone when its time is up: $name', async ({ make }) => {
    const r = recorder()
    const jobs = [make(r), r.job('quiet', 'never', 10), ...['a', 'b', 'c'].map((t) => r.job(t, t, 100))]
    const progress: Record<string, number> = {}
    const running = runFleet(jobs, {
      limit: 2,
      signal: new AbortController().signal,
      targetTimeoutMs: 1000,
      onProgress: (t, p) => (progress[t] = p),
    })
    // The other lane serves a, b and c while the silent one waits.
    await vi.advanceTimersByTimeAsync(350)
    expect(r.log.filter((l) => l.startsWith('end'))).toEqual(['end a', 'end b', 'end c'])
    await vi.advanceTimersByTimeAsync(1000)
    const outcome = await running
    expect(outcome.done).toEqual(['a', 'b', 'c'])
    expect(outcome.failed).toEqual([{ target: 'quiet', error: new TargetTimeout('quiet') }])
    expect(r.log).not.toContain('start never')
    expect(progress).toEqual({ a: 100, b: 100, c: 100 })
  })

  it('a failed job ends its own target only, with its error', async () => {
    const r = recorder()
    const broken: FleetJob = { target: 'x', run: () => Promise.reject(new Error('no answer')) }
    const outcome = runFleet([broken, r.job('x', 'x2', 10), r.job('y', 'y', 10)], { limit: 1, signal: new AbortController().signal })
    await vi.advanceTimersByTimeAsync(100)
    expect(await outcome).toEqual({ done: ['y'], failed: [{ target: 'x', error: new Error('no answer') }], unfinished: [] })
    expect(r.log).toEqual(['start y', 'end y'])
  })

  it('reports overall progress as the mean over the targets', async () => {
    const r = recorder()
    const overall: number[] = []
    const running = runFleet(['a', 'b', 'c', 'd'].map((t) => r.job(t, t, 10)), {
      limit: 1,
      signal: new AbortController().signal,
      onProgress: (_t, _p, all) => overall.push(all),
    })
    await vi.advanceTimersByTimeAsync(100)
    await running
    expect(overall).toEqual([25, 50, 75, 100])
  })
})
