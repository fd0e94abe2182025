// What the browser tests of a run over a floor of monitors share: the floor
// from one simulator process, its start, the page's own sends with their
// times, each monitor's requests, and the ticking of rows in copy mode.
import { expect } from 'vitest'
import { Devsim, type Received } from '../support/devsim'
import { CMD, type Session } from '../code_2/session'

// Three-digit addresses: no one of them is the start of another in the list.
export const FLEET = Array.from({ length: 20 }, (_, i) => `127.0.1.${i + 101}`)
export const WRITES: number[] = [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd]
export const isWrite = (r: Received) => WRITES.includes(r.cmd)

/** One simulator process answering as every monitor of FLEET. */
export function startFleet(): Promise<Devsim> {
  return Devsim.start(['--fleet', `${FLEET[0]}-${FLEET.at(-1)}`, '--code', '2', '--id', '10'])
}

/** Finds every monitor of FLEET through the search field and waits until each was asked. */
export async function findFleet(s: Session, fleet: Devsim) {
  // The list shows ten rows a page: the rows are found page by page later.
  for (const ip of FLEET) await s.main.searchIp(ip)
  for (const ip of FLEET) await fleet.waitFor((r) => r.at?.startsWith(`${ip}:`) ?? false, 20_000)
}

interface Send {
  t: number
  ip: string
  cmd: string
}
type Sends = { __sends: Send[] }

/**
 * Notes every request the page sends, with the time it sends it. The page
 * paces its own sends; the times are taken where it makes them, as lines of
 * the simulator can reach the test bunched on a loaded machine.
 */
export async function recordSends(s: Session) {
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
}

/** How many requests the page has sent so far. */
export const sendCount = (s: Session) => s.page.evaluate(() => (window as unknown as Sends).__sends.length)

/** The times of the page's writes to each monitor of FLEET from index `from` on. */
export async function pageWrites(s: Session, from: number): Promise<Map<string, number[]>> {
  const sends = await s.page.evaluate(() => (window as unknown as Sends).__sends)
  const out = new Map<string, number[]>()
  for (const x of sends.slice(from)) {
    if (x.cmd === 'read' || !FLEET.includes(x.ip)) continue
    out.set(x.ip, [...(out.get(x.ip) ?? []), x.t])
  }
  return out
}

/** Each monitor's writes came `pacingMs` apart or more, and at some moment at least half of them were writing. */
export function expectPacedSideBySide(paced: Map<string, number[]>, writes: number, pacingMs: number) {
  expect([...paced.keys()].sort()).toEqual([...FLEET].sort())
  for (const [ip, times] of paced) {
    expect(times, ip).toHaveLength(writes)
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1], `${ip} write ${i + 1}`).toBeGreaterThanOrEqual(pacingMs - 1)
  }
  // One after the other, it would be one at a time. A loaded machine may
  // start a few late, so not all of them need to meet.
  const spans = [...paced.values()].map((times) => ({ first: times[0], last: times.at(-1)! }))
  const together = Math.max(...spans.map(({ first: t }) => spans.filter((x) => x.first <= t && t <= x.last).length))
  expect(together).toBeGreaterThanOrEqual(FLEET.length / 2)
}

/** The requests each fleet monitor received from index `from` on, by address. */
export function byMonitor(fleet: Devsim, from: number): Map<string, Received[]> {
  const out = new Map<string, Received[]>()
  for (const r of fleet.received().slice(from)) {
    const ip = r.at!.split(':')[0]
    out.set(ip, [...(out.get(ip) ?? []), r])
  }
  return out
}

/** Copy mode of the device list, entered afresh for each choice of rows. */
export class CopySelection {
  private inCopy = false

  constructor(private readonly s: Session) {}

  /** Enters copy mode afresh (nothing ticked) and ticks these rows, page by page; ends on the last page. */
  async select(ips: string[]) {
    const { main, page } = this.s
    if (this.inCopy) await main.copyButton.click()
    await main.copyButton.click()
    this.inCopy = true
    const first = page.locator('.ant-pagination-item-1')
    if (await first.count()) await first.click()
    let ticked = 0
    for (;;) {
      for (const row of await page.locator('.device-row__id').all()) {
        if (ips.includes(((await row.textContent()) ?? '').trim().split(/\s/)[0])) {
          await row.click()
          ticked++
        }
      }
      const next = page.locator('.ant-pagination-next')
      if (!(await next.count()) || (await next.getAttribute('aria-disabled')) === 'true') break
      await next.click()
    }
    expect(ticked).toBe(ips.length)
  }

  /** Leaves copy mode. */
  async leave() {
    if (this.inCopy) await this.s.main.copyButton.click()
    this.inCopy = false
  }
}
