// A paste onto a floor of monitors from one simulator process: every monitor
// receives its own read and the six writes of the copy list in order and
// paced; monitors do not wait for each other; Stop ends every one;
// a monitor that went silent is named beside those that were done.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim, type Received } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { CMD, openSession, type Session } from '../code_2/session'

const SOURCE_IP = '127.0.0.2'
const SILENT_IP = '127.0.0.4'
// Three-digit addresses: no one of them is the start of another in the list.
const FLEET = Array.from({ length: 20 }, (_, i) => `127.0.1.${i + 101}`)
const WRITES: number[] = [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd]
/** The page's pause after each write to one monitor. */
const PACING_MS = 100

let server: RunningServer
let source: Devsim
let fleet: Devsim
let silent: Devsim
let browser: Browser
let s: Session

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE_IP, '--code', '2', '--id', '1'])
  fleet = await Devsim.start(['--fleet', `${FLEET[0]}-${FLEET.at(-1)}`, '--code', '2', '--id', '10'])
  silent = await Devsim.start(['--bind', SILENT_IP, '--code', '2', '--id', '3'])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, SOURCE_IP)
  // The list shows ten rows a page: the rows are found page by page later.
  for (const ip of FLEET) await s.main.searchIp(ip)
  for (const ip of FLEET) await fleet.waitFor((r) => r.at?.startsWith(`${ip}:`) ?? false, 20_000)
  await s.main.searchIp(SILENT_IP)
  await silent.waitFor(() => true)
  await s.page.waitForTimeout(1000)
  await s.main.recordMessages()
  // The page paces its own sends; the times are taken where it makes them, as
  // lines of the simulator can reach the test bunched on a loaded machine.
  await s.page.evaluate(() => {
    const sends: Array<{ t: number; ip: string; cmd: string }> = ((window as unknown as { __sends: unknown[] }).__sends = [])
    const send = WebSocket.prototype.send
    WebSocket.prototype.send = function (this: WebSocket, data: string | ArrayBufferLike | Blob | ArrayBufferView) {
      const text = typeof data === 'string' ? data : new TextDecoder().decode(data as ArrayBuffer)
      const req = JSON.parse(text) as { ip: string; cmd: string }
      sends.push({ t: performance.now(), ip: req.ip, cmd: req.cmd })
      return send.call(this, data as Parameters<WebSocket['send']>[0])
    }
  })
}, 120_000)

/** The page's writes to each monitor from index `from` on, with their times. */
async function pageWrites(from: number): Promise<Map<string, number[]>> {
  const sends = await s.page.evaluate(() => (window as unknown as { __sends: Array<{ t: number; ip: string; cmd: string }> }).__sends)
  const out = new Map<string, number[]>()
  for (const x of sends.slice(from)) {
    if (x.cmd === 'read' || !FLEET.includes(x.ip)) continue
    out.set(x.ip, [...(out.get(x.ip) ?? []), x.t])
  }
  return out
}
const sendCount = () => s.page.evaluate(() => (window as unknown as { __sends: unknown[] }).__sends.length)

afterAll(async () => {
  await s?.close()
  await browser?.close()
  await source?.stop()
  await fleet?.stop()
  await silent?.stop()
  await server?.stop()
})

const isWrite = (r: Received) => WRITES.includes(r.cmd)
/** The requests each fleet monitor received from index `from` on, by address. */
function byMonitor(from: number): Map<string, Received[]> {
  const out = new Map<string, Received[]>()
  for (const r of fleet.received().slice(from)) {
    const ip = r.at!.split(':')[0]
    out.set(ip, [...(out.get(ip) ?? []), r])
  }
  return out
}

let inCopy = false
/** Enters copy mode afresh (nothing ticked) and ticks these rows, page by page;
 * ends on the last page. */
async function select(ips: string[]) {
  if (inCopy) await s.main.copyButton.click()
  await s.main.copyButton.click()
  inCopy = true
  const first = s.page.locator('.ant-pagination-item-1')
  if (await first.count()) await first.click()
  let ticked = 0
  for (;;) {
    for (const row of await s.page.locator('.device-row__id').all()) {
      if (ips.includes(((await row.textContent()) ?? '').trim().split(/\s/)[0])) {
        await row.click()
        ticked++
      }
    }
    const next = s.page.locator('.ant-pagination-next')
    if (!(await next.count()) || (await next.getAttribute('aria-disabled')) === 'true') break
    await next.click()
  }
  expect(ticked).toBe(ips.length)
}

const spinning = () => s.main.pasteButton.getAttribute('class').then((c) => c?.includes('ant-btn-loading') ?? false)

describe('a paste onto twenty monitors', () => {
  it('gives each its read and its six writes in order and paced, the monitors side by side', async () => {
    await select(FLEET)
    const mark = fleet.mark()
    const sent = await sendCount()
    await s.main.pasteButton.click()
    await expect.poll(() => fleet.received().slice(mark).filter(isWrite).length, { timeout: 60_000 }).toBe(6 * FLEET.length)
    await expect.poll(spinning, { timeout: 20_000 }).toBe(false)
    await shot(s.page, 'fleet-paste-done')

    const monitors = byMonitor(mark)
    expect([...monitors.keys()].sort()).toEqual([...FLEET].sort())
    for (const [ip, got] of monitors) {
      const cmds = got.map((r) => r.cmd)
      expect(cmds, ip).toEqual([CMD.read, ...WRITES])
    }
    const paced = await pageWrites(sent)
    expect([...paced.keys()].sort()).toEqual([...FLEET].sort())
    for (const [ip, times] of paced) {
      expect(times, ip).toHaveLength(WRITES.length)
      for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1], `${ip} write ${i + 1}`).toBeGreaterThanOrEqual(PACING_MS - 1)
    }
    // Monitors overlap: at some moment at least half of them are between their
    // first and last write (one after the other, it would be one at a time).
    // A loaded machine may start a few late, so not all of them need to meet.
    const spans = [...paced.values()].map((times) => ({ first: times[0], last: times.at(-1)! }))
    const together = Math.max(...spans.map(({ first: t }) => spans.filter((x) => x.first <= t && t <= x.last).length))
    expect(together).toBeGreaterThanOrEqual(FLEET.length / 2)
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
