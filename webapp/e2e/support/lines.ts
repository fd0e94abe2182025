import type { Readable } from 'node:stream'

/** Collects a stream's text and lets a test wait for a line that matches. */
export class LineLog {
  readonly lines: string[] = []
  /** When each line came in (`Date.now()`), by the same index as `lines`. */
  readonly times: number[] = []
  private partial = ''
  private waiters: Array<() => void> = []

  constructor(stream: Readable | null) {
    stream?.setEncoding('utf8')
    stream?.on('data', (chunk: string) => {
      const parts = (this.partial + chunk).split('\n')
      this.partial = parts.pop() ?? ''
      this.lines.push(...parts)
      const now = Date.now()
      for (let i = 0; i < parts.length; i++) this.times.push(now)
      for (const w of this.waiters.splice(0)) w()
    })
  }

  get text(): string {
    return this.lines.join('\n') + (this.partial ? '\n' + this.partial : '')
  }

  /** Resolves with the first line (from index `from` on) that `match` accepts. */
  async waitFor(match: (line: string) => boolean, timeoutMs = 10_000, from = 0): Promise<string> {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const found = this.lines.slice(from).find(match)
      if (found !== undefined) return found
      const left = deadline - Date.now()
      if (left <= 0) throw new Error(`no matching line within ${timeoutMs} ms; got:\n${this.text}`)
      await new Promise<void>((resolve) => {
        const t = setTimeout(resolve, left)
        this.waiters.push(() => {
          clearTimeout(t)
          resolve()
        })
      })
    }
  }
}
