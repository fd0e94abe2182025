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

  /** Every request received so far, oldest first. */
  received(): Received[] {
    const out: Received[] = []
    for (const line of this.child.stdout.lines) {
      if (!line.includes('"event":"recv"')) continue
      out.push(JSON.parse(line) as Received)
    }
    return out
  }

  /** Requests with this command byte received from index `from` on. */
  receivedCmd(cmd: number, from = 0): Received[] {
    return this.received().slice(from).filter((r) => r.cmd === cmd)
  }

  /** How many requests have arrived; a mark to pass as `from` later. */
  mark(): number {
    return this.received().length
  }

  /** Waits until a request received after `from` satisfies `match`. */
  async waitFor(match: (r: Received) => boolean, timeoutMs = 10_000, from = 0): Promise<Received> {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const found = this.received().slice(from).find(match)
      if (found) return found
      if (Date.now() > deadline) {
        throw new Error(`the simulator did not receive the expected request; received:\n${this.received()
          .slice(from)
          .map((r) => JSON.stringify(r))
          .join('\n')}`)
      }
      await new Promise((r) => setTimeout(r, 50))
    }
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
