import { startChild, type Child } from './children'
import { buildDir } from './paths'
import { join } from 'node:path'

/** One request the simulator received, as its --verbose line reports it. */
export interface Received {
  cmd: number
  id: number
  screen: number
  code: number
  data: number[]
  from?: string
  /** With --fleet: the device that received it, as "ADDR:PORT". */
  at?: string
  /** When the test saw the line (`Date.now()`); the simulator prints and
   * flushes each line as the request arrives. */
  seenAt: number
}

/** A running corvane-devsim with --verbose, its requests collected. */
export class Devsim {
  /** With --pty: the slave side the server should open. */
  ptyPath = ''

  private constructor(readonly child: Child, readonly args: string[]) {}

  /**
   * Starts the simulator with `args` (for example
   * ['--bind', '127.0.0.2', '--code', '2', '--id', '1']) and waits until it listens.
   */
  static async start(args: string[]): Promise<Devsim> {
    const sim = new Devsim(startChild(process.env.CORVANE_DEVSIM ?? join(buildDir, 'corvane-devsim'), [...args, '--verbose']), args)
    if (args.includes('--pty')) {
      const line = await sim.child.stdout.waitFor((l) => l.startsWith('pty '))
      sim.ptyPath = line.slice(4).trim()
    }
    await sim.child.stdout.waitFor((l) => l.includes('"event":"ready"'))
    return sim
  }

  // Requests parsed so far, and how many output lines they were taken from.
  // Each request stays the same object across calls, so that one found by
  // `waitFor` can be looked up again.
  private parsed: Received[] = []
  private linesSeen = 0

  /** Every request received so far, oldest first. */
  received(): Received[] {
    const lines = this.child.stdout.lines
    for (; this.linesSeen < lines.length; this.linesSeen++) {
      const line = lines[this.linesSeen]
      if (line.includes('"event":"recv"'))
        this.parsed.push({ ...(JSON.parse(line) as Omit<Received, 'seenAt'>), seenAt: this.child.stdout.times[this.linesSeen] })
    }
    return [...this.parsed]
  }

  /** Requests with this command byte received from index `from` on. */
  receivedCmd(cmd: number, from = 0): Received[] {
    return this.received().slice(from).filter((r) => r.cmd === cmd)
  }

  /** How many requests have arrived; a mark to pass as `from` later. */
  mark(): number {
    return this.received().length
  }

  /** Waits until a request received from index `from` on satisfies `match`; gives its index. */
  async waitForIndex(match: (r: Received) => boolean, timeoutMs = 10_000, from = 0): Promise<number> {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const all = this.received()
      const at = all.findIndex((r, i) => i >= from && match(r))
      if (at >= 0) return at
      if (Date.now() > deadline) {
        throw new Error(`the simulator did not receive the expected request; received:\n${all
          .slice(from)
          .map((r) => JSON.stringify(r))
          .join('\n')}`)
      }
      await new Promise((r) => setTimeout(r, 50))
    }
  }

  /** Waits until a request received from index `from` on satisfies `match`. */
  async waitFor(match: (r: Received) => boolean, timeoutMs = 10_000, from = 0): Promise<Received> {
    const at = await this.waitForIndex(match, timeoutMs, from)
    return this.received()[at]
  }

  async stop(): Promise<void> {
    await this.child.stop()
  }

  /** Starts the same simulator again (same arguments). */
  async restart(): Promise<Devsim> {
    await this.stop()
    return Devsim.start(this.args)
  }
}
