import { chmodSync, mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startChild, type Child } from './children'
import { isolatedNetwork } from './isolation'
import { buildDir } from './paths'

/** A free TCP port on this (private) network. */
export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer()
    srv.once('error', reject)
    srv.listen(0, () => {
      const addr = srv.address()
      const port = typeof addr === 'object' && addr ? addr.port : 0
      srv.close(() => resolve(port))
    })
  })
}

export interface ServerOptions {
  /** "corvane" (release app) or "corvane-dev" (development app). */
  binary?: 'corvane' | 'corvane-dev'
  /** The home folder (labels and log live under it); a fresh one when absent. */
  home?: string
  port?: number
}

/** A running corvane with a home folder of its own. */
export class RunningServer {
  private constructor(
    readonly child: Child,
    readonly port: number,
    readonly home: string,
    private ownsHome: boolean,
    readonly options: ServerOptions,
  ) {}

  get url(): string {
    return `http://127.0.0.1:${this.port}`
  }

  static async start(options: ServerOptions = {}): Promise<RunningServer> {
    // The development build answers any origin: a page anywhere on a shared
    // network could drive it. It runs only where nothing else can reach it.
    if (options.binary === 'corvane-dev' && !isolatedNetwork())
      throw new Error('corvane-dev starts only in a private network namespace: run the tests through run.mjs')
    const ownsHome = options.home === undefined
    const home = options.home ?? mkdtempSync(join(tmpdir(), 'corvane-e2e-home-'))
    const port = options.port ?? (await freePort())
    // The server opens the browser on start; a test must never start a real one.
    const fakeBin = join(home, '.fake-bin')
    mkdirSync(fakeBin, { recursive: true })
    writeFileSync(join(fakeBin, 'xdg-open'), '#!/bin/sh\nexit 0\n')
    chmodSync(join(fakeBin, 'xdg-open'), 0o755)
    const child = startChild(join(buildDir, options.binary ?? 'corvane'), ['-port', String(port)], {
      env: { ...process.env, HOME: home, BROWSER: 'true', DISPLAY: '', PATH: `${fakeBin}:${process.env.PATH}` },
    })
    const server = new RunningServer(child, port, home, ownsHome, options)
    await child.stdout.waitFor((l) => l.includes(`http://localhost:${port}`), 15_000)
    for (let i = 0; i < 200; i++) {
      try {
        const res = await fetch(`${server.url}/version`)
        if (res.ok) return server
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 25))
    }
    await child.stop('SIGKILL')
    throw new Error(`server did not answer; stderr:\n${child.stderr.text}`)
  }

  /** Stops this server and starts the same binary on the same port and home. */
  async restart(): Promise<RunningServer> {
    await this.child.stop()
    const next = await RunningServer.start({ ...this.options, home: this.home, port: this.port })
    next.ownsHome = this.ownsHome
    this.ownsHome = false
    return next
  }

  async stop(): Promise<void> {
    await this.child.stop()
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true })
  }
}
