/**
 * Runs a long operation over many monitors at once.
 *
 * Monitors on the LAN are independent devices: only the pacing toward one
 * device asks for order, so each target gets a lane of its own and up to
 * `limit` lanes run at the same time. A lane runs its target's jobs one after
 * the other, in the order given; the first job that fails ends the lane (the
 * target's later jobs would write over a screen in an unknown state). One
 * signal stops every lane at once: each lane's job gets a signal that ends
 * with it. On a serial line every request shares one line, so the caller
 * passes `limit` 1 (`fleetLimit`) and the lanes run one after the other.
 *
 * A lane that outlives `targetTimeoutMs` counts as failed, its signal ends
 * and its place goes to the next target at once, whether or not its job
 * settles: a monitor that never answers holds nobody else up.
 *
 * Calling it, for example from an apply of a preset onto many monitors:
 *
 *   const outcome = await runFleet(
 *     targets.map((t) => ({ target: idOf(t), run: (signal, report) => applyTo(t, signal, report) })),
 *     { limit: fleetLimit(transport), signal, onProgress: (id, percent) => (progress[id] = percent) },
 *   )
 *   // outcome.done, outcome.failed (with each error), outcome.unfinished
 *
 * A job checks its signal before each request it sends, paces its own
 * requests to its own monitor, and reports its target's progress (0..100)
 * through `report`.
 */

/** How many monitors a long operation works on at once over the LAN. Beyond
 * about this many the page's own work per answer, not the monitors, sets the
 * pace (measured with `bench/fleet`). */
export const FLEET_LIMIT = 32

/** The number of monitors in flight for a transport: one on a serial line.
 * A build for the fleet bench may ask for another number on the LAN. */
export function fleetLimit(transport: string): number {
  return transport === 'lan' ? __CORVANE_FLEET_LIMIT__ || FLEET_LIMIT : 1
}

/** One piece of work on one target. */
export interface FleetJob {
  /** The target's identity; jobs of one target run in their given order. */
  target: string
  run(signal: AbortSignal, report: (percent: number) => void): Promise<void>
}

export interface FleetOptions {
  /** Targets in flight at most (at least 1). */
  limit: number
  /** Stops every lane: no job starts after it, and running ones see it. */
  signal: AbortSignal
  /** Longest one target's jobs may take together; none when absent. */
  targetTimeoutMs?: number
  /** A target's progress changed; `overall` is the mean over all targets. */
  onProgress?(target: string, percent: number, overall: number): void
}

/** What became of each target, in the order the targets were first named. */
export interface FleetOutcome {
  /** Every job of the target ran to its end. */
  done: string[]
  /** A job of the target failed (or took too long); the first error. */
  failed: Array<{ target: string; error: unknown }>
  /** The stop came before the target's jobs were all done. */
  unfinished: string[]
}

/** A target's lane outlived its time. */
export class TargetTimeout extends Error {
  constructor(readonly target: string) {
    super(`no end from ${target} in time`)
  }
}

class Stopped extends Error {}

/** A signal that ends with `parent` or with `abort()`, whichever comes first. */
function childOf(parent: AbortSignal) {
  const own = new AbortController()
  const follow = () => own.abort()
  if (parent.aborted) own.abort()
  else parent.addEventListener('abort', follow, { once: true })
  return { own, release: () => parent.removeEventListener('abort', follow) }
}

/** Settles as `work` does, or rejects as soon as `signal` ends. */
function until<T>(work: Promise<T>, signal: AbortSignal, reason: () => unknown): Promise<T> {
  if (signal.aborted) return Promise.reject(reason())
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(reason())
    signal.addEventListener('abort', stop, { once: true })
    work.then(
      (v) => {
        signal.removeEventListener('abort', stop)
        resolve(v)
      },
      (e) => {
        signal.removeEventListener('abort', stop)
        reject(e)
      },
    )
  })
}

export async function runFleet(jobs: FleetJob[], options: FleetOptions): Promise<FleetOutcome> {
  const lanes = new Map<string, FleetJob[]>()
  for (const job of jobs) {
    const lane = lanes.get(job.target)
    if (lane) lane.push(job)
    else lanes.set(job.target, [job])
  }
  const targets = [...lanes.keys()]
  const percent = new Map<string, number>(targets.map((t) => [t, 0]))
  const ended = new Map<string, 'done' | 'unfinished' | { error: unknown }>()

  function report(target: string, value: number) {
    percent.set(target, value)
    let sum = 0
    for (const v of percent.values()) sum += v
    options.onProgress?.(target, value, targets.length ? sum / targets.length : 100)
  }

  async function runLane(target: string) {
    const { own, release } = childOf(options.signal)
    const timer =
      options.targetTimeoutMs === undefined ? undefined : setTimeout(() => own.abort(), options.targetTimeoutMs)
    // Why the lane's signal ended: the operator's stop, or the lane's own time.
    const reason = () => (options.signal.aborted ? new Stopped() : new TargetTimeout(target))
    try {
      for (const job of lanes.get(target)!) {
        if (own.signal.aborted) throw reason()
        await until(job.run(own.signal, (v) => report(target, v)), own.signal, reason)
      }
      ended.set(target, 'done')
    } catch (error) {
      ended.set(target, options.signal.aborted ? 'unfinished' : { error: own.signal.aborted ? reason() : error })
    } finally {
      clearTimeout(timer)
      release()
      // A lane that stops early leaves no stale work behind it.
      own.abort()
    }
  }

  let next = 0
  async function worker() {
    while (next < targets.length && !options.signal.aborted) await runLane(targets[next++])
  }
  const width = Math.max(1, Math.min(options.limit, targets.length))
  await Promise.all(Array.from({ length: width }, worker))

  const outcome: FleetOutcome = { done: [], failed: [], unfinished: [] }
  for (const target of targets) {
    const end = ended.get(target) ?? 'unfinished'
    if (end === 'done') outcome.done.push(target)
    else if (end === 'unfinished') outcome.unfinished.push(target)
    else outcome.failed.push({ target, error: end.error })
  }
  return outcome
}
