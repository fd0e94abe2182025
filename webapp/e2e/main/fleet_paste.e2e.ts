// A paste onto a floor of monitors from one simulator process: every monitor
// receives its own read and the six writes of the copy list in order and
// paced; monitors do not wait for each other; Stop ends every one;
// a monitor that went silent is named beside those that were done.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { CMD, openSession, type Session } from '../code_2/session'
import { byMonitor, CopySelection, expectPacedSideBySide, findFleet, FLEET, isWrite, pageWrites, recordSends, sendCount, startFleet, WRITES } from './fleet'

const SOURCE_IP = '127.0.0.2'
const SILENT_IP = '127.0.0.4'
/** The page's pause after each write to one monitor. */
const PACING_MS = 100

let server: RunningServer
let source: Devsim
let fleet: Devsim
let silent: Devsim
let browser: Browser
let s: Session
let copy: CopySelection

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE_IP, '--code', '2', '--id', '1'])
  fleet = await startFleet()
  silent = await Devsim.start(['--bind', SILENT_IP, '--code', '2', '--id', '3'])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, SOURCE_IP)
  copy = new CopySelection(s)
  await findFleet(s, fleet)
  await s.main.searchIp(SILENT_IP)
  await silent.waitFor(() => true)
  await s.page.waitForTimeout(1000)
  await s.main.recordMessages()
  await recordSends(s)
}, 120_000)

afterAll(async () => {
  await s?.close()
  await browser?.close()
  await source?.stop()
  await fleet?.stop()
  await silent?.stop()
  await server?.stop()
})

const select = (ips: string[]) => copy.select(ips)

const spinning = () => s.main.pasteButton.getAttribute('class').then((c) => c?.includes('ant-btn-loading') ?? false)

describe('a paste onto twenty monitors', () => {
  it('gives each its read and its six writes in order and paced, the monitors side by side', async () => {
    await select(FLEET)
    const mark = fleet.mark()
    const sent = await sendCount(s)
    await s.main.pasteButton.click()
    await expect.poll(() => fleet.received().slice(mark).filter(isWrite).length, { timeout: 60_000 }).toBe(6 * FLEET.length)
    await expect.poll(spinning, { timeout: 20_000 }).toBe(false)
    await shot(s.page, 'fleet-paste-done')

    const monitors = byMonitor(fleet, mark)
    expect([...monitors.keys()].sort()).toEqual([...FLEET].sort())
    for (const [ip, got] of monitors) {
      const cmds = got.map((r) => r.cmd)
      expect(cmds, ip).toEqual([CMD.read, ...WRITES])
    }
    expectPacedSideBySide(await pageWrites(s, sent), WRITES.length, PACING_MS)
    expect(source.received().filter(isWrite)).toEqual([])
  }, 120_000)

  it('Stop ends every monitor: no write arrives after it', async () => {
    await select(FLEET)
    const mark = fleet.mark()
    await s.main.pasteButton.click()
    // Twenty monitors side by side are done in about a second: Stop goes at once.
    await s.page.getByRole('button', { name: 'Stop paste' }).click({ timeout: 5000 })
    // A write already on its way when Stop was clicked may still land.
    await new Promise((r) => setTimeout(r, 300))
    const stopped = fleet.mark()
    await new Promise((r) => setTimeout(r, 2000))
    expect(fleet.received().slice(stopped).filter(isWrite)).toEqual([])
    expect(await spinning()).toBe(false)
    const written = fleet.received().slice(mark).filter(isWrite).length
    expect(written).toBeLessThan(6 * FLEET.length)
  }, 60_000)
})

describe('paste report with one silent target', () => {
  it('names the targets done and the one not done, and marks its row', async () => {
    const done = FLEET.slice(0, 2)
    await select([SILENT_IP, ...done])
    // The monitor goes quiet after it was found.
    await silent.stop()
    const mark = fleet.mark()
    await s.main.pasteButton.click()
    await expect.poll(spinning, { timeout: 10_000 }).toBe(true)
    await expect.poll(spinning, { timeout: 40_000 }).toBe(false)
    expect(fleet.received().slice(mark).filter(isWrite)).toHaveLength(12)
    await expect
      .poll(() => s.main.messagesSeen(), { timeout: 10_000 })
      .toContain(`Paste done on ${done.join(', ')}; not done on ${SILENT_IP}: no settings read from ${SILENT_IP} / Screen 1`)
    const row = s.page.locator('.device-row', { has: s.main.deviceRow(SILENT_IP) })
    await expect.poll(() => row.getByRole('img', { name: 'Not pasted' }).count()).toBe(1)
    expect(await s.page.getByRole('img', { name: 'Not pasted' }).count()).toBe(1)
    await shot(s.page, 'fleet-paste-silent-target')
    expect(s.errors).toEqual([])
  }, 60_000)
})
