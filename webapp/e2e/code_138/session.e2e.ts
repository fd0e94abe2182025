// The page-case helpers wait for the monitor's answers before a case acts or
// checks what the page shows. Here a scripted stand-in for the simulator
// prints its requests on a schedule, so that each wait can be caught ending
// too early.
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { Devsim } from '../support/devsim'
import { CMD, readBack, type Session } from './session'

let dir = ''
let sim: Devsim | undefined
const savedPath = process.env.CORVANE_DEVSIM

/**
 * A stand-in that reports ready, then one received request per entry of
 * `schedule` ([milliseconds after start, command byte]), then waits to be stopped.
 */
function standIn(name: string, schedule: Array<[number, number]>): string {
  const path = join(dir, name)
  const lines = schedule
    .map(([ms, cmd]) => `setTimeout(() => say({ event: 'recv', cmd: ${cmd}, id: 4, screen: 1, code: 138, data: [] }), ${ms})`)
    .join('\n')
  writeFileSync(
    path,
    `#!/usr/bin/env node
const say = (o) => process.stdout.write(JSON.stringify(o) + '\\n')
say({ event: 'ready' })
${lines}
setInterval(() => {}, 60_000)
`,
  )
  chmodSync(path, 0o755)
  return path
}

async function startStandIn(name: string, schedule: Array<[number, number]>): Promise<Devsim> {
  process.env.CORVANE_DEVSIM = standIn(name, schedule)
  sim = await Devsim.start([])
  return sim
}

/** A session whose count of read replies is what `count` gives at each look. */
const replies = (count: () => number) => ({ readReplies: count }) as unknown as Session

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'corvane-session-'))
})
afterEach(async () => {
  await sim?.stop()
  sim = undefined
})
afterAll(() => {
  if (savedPath === undefined) delete process.env.CORVANE_DEVSIM
  else process.env.CORVANE_DEVSIM = savedPath
  rmSync(dir, { recursive: true, force: true })
})

describe('readBack', () => {
  it('waits for a second read after the first, not for the first one twice', async () => {
    const s = await startStandIn('two-reads', [
      [0, CMD.read],
      [600, CMD.read],
    ])
    await readBack(replies(() => 2), s, 0, 0)
    expect(s.receivedCmd(CMD.read)).toHaveLength(2)
  })

  it('counts only reads from `from` on', async () => {
    const s = await startStandIn('read-write-read', [
      [0, CMD.read],
      [100, CMD.funcs],
      [200, CMD.read],
      [800, CMD.read],
    ])
    await s.waitFor((r) => r.cmd === CMD.funcs)
    await readBack(replies(() => 3), s, 0, 2)
    expect(s.receivedCmd(CMD.read, 2)).toHaveLength(2)
  })

  it('then waits until the page has had a reply to every read the monitor got', async () => {
    const s = await startStandIn('replies-late', [
      [0, CMD.read],
      [100, CMD.read],
    ])
    const start = Date.now()
    // The second reply reaches the page only after 700 ms.
    await readBack(replies(() => (Date.now() - start < 700 ? 1 : 2)), s, 0, 0)
    expect(Date.now() - start).toBeGreaterThanOrEqual(700)
  })
})

describe('Devsim.received', () => {
  it('gives each request as the same object on every call, so a found one can be looked up again', async () => {
    const s = await startStandIn('same-objects', [
      [0, CMD.read],
      [0, CMD.picture],
    ])
    const found = await s.waitFor((r) => r.cmd === CMD.picture)
    expect(s.received().indexOf(found)).toBe(1)
  })
})
