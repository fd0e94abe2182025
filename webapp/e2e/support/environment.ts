import { afterAll, beforeAll } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser } from './browser'
import { Devsim } from './devsim'
import { requireIsolation } from './isolation'
import { RunningServer, type ServerOptions } from './server'

/** The processes one test file works with. Filled in before the file's tests run. */
export interface Environment {
  server: RunningServer
  /** One simulator per argument list, in order. */
  sims: Devsim[]
  /** The first simulator. */
  readonly sim: Devsim
  browser: Browser
}

/**
 * Starts a server, the simulators (one argument list each) and a browser
 * before the file's tests, and stops them all after. Call it at the top of a
 * test file, before the file's own beforeAll, which may then use them.
 */
export function useEnvironment(options: { server?: ServerOptions; sims: string[][]; browserArgs?: string[] }): Environment {
  const env = {
    sims: [] as Devsim[],
    get sim() {
      return this.sims[0]
    },
  } as Environment
  beforeAll(async () => {
    requireIsolation()
    env.server = await RunningServer.start(options.server)
    for (const args of options.sims) env.sims.push(await Devsim.start(args))
    env.browser = await launchBrowser(options.browserArgs)
  })
  afterAll(async () => {
    await env.browser?.close()
    for (const sim of env.sims) await sim.stop()
    await env.server?.stop()
  })
  return env
}
