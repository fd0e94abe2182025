import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process'
import { LineLog } from './lines'

const running = new Set<ChildProcess>()

// Nothing a test started may outlive the test run, even when it fails halfway.
for (const signal of ['exit', 'SIGINT', 'SIGTERM'] as const) {
  process.once(signal, () => {
    for (const child of running) child.kill('SIGKILL')
    if (signal !== 'exit') process.exit(1)
  })
}

/** A child process whose output is collected line by line. */
export class Child {
  readonly stdout: LineLog
  readonly stderr: LineLog
  readonly exited: Promise<number | null>
  private exitCode: number | null | undefined

  constructor(readonly proc: ChildProcess) {
    running.add(proc)
    this.stdout = new LineLog(proc.stdout)
    this.stderr = new LineLog(proc.stderr)
    this.exited = new Promise((resolve) => {
      proc.once('exit', (code, signal) => {
        running.delete(proc)
        this.exitCode = code ?? (signal ? null : code)
        resolve(this.exitCode)
      })
    })
  }

  get alive(): boolean {
    return this.exitCode === undefined
  }

  /** Sends `signal` and waits (at most 5 s, then SIGKILL) for the exit. */
  async stop(signal: NodeJS.Signals = 'SIGTERM'): Promise<number | null> {
    if (!this.alive) return this.exitCode ?? null
    this.proc.kill(signal)
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000)
    try {
      return await this.exited
    } finally {
      clearTimeout(timer)
    }
  }
}

export function startChild(path: string, args: string[], options: SpawnOptions = {}): Child {
  return new Child(spawn(path, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options }))
}
