// A preset applied onto a floor of monitors from one simulator process:
// every monitor is read, written in order and paced, and read back as
// written, the monitors side by side, each kept for undo; Stop ends every
// monitor at once, and no monitor it cut short says it reads back as the preset.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { PresetDrawer } from '../pages/PresetDrawer'
import { CMD, openSession, showPage, type Session } from '../code_2/session'
import { byMonitor, CopySelection, expectPacedSideBySide, findFleet, FLEET, isWrite, pageWrites, recordSends, sendCount, startFleet, WRITES } from './fleet'

const SOURCE_IP = '127.0.0.2'
/** The page's pause after each write of an apply to one monitor. */
const PACING_MS = 100
const SAME = 'Reads back as the preset'

let server: RunningServer
let source: Devsim
let fleet: Devsim
let browser: Browser
let s: Session
let copy: CopySelection
let drawer: PresetDrawer

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE_IP, '--code', '2', '--id', '1'])
  fleet = await startFleet()
  browser = await launchBrowser()
  s = await openSession(browser, server.url, SOURCE_IP)
  copy = new CopySelection(s)
  drawer = new PresetDrawer(s.page)
  await findFleet(s, fleet)
  await s.page.waitForTimeout(1000)
  // A look of the source's own that no monitor of the floor has yet.
  await showPage(s, 'Picture')
  const mark = source.mark()
  await s.panel.enterNumber('Brightness', 42)
  await source.waitFor((r) => r.cmd === CMD.picture && r.data[0] === 42, 10_000, mark)
  await drawer.open()
  await drawer.save('Floor look')
  await drawer.close()
  await recordSends(s)
}, 120_000)

afterAll(async () => {
  await s?.close()
  await browser?.close()
  await source?.stop()
  await fleet?.stop()
  await server?.stop()
})

/** Ticks the whole floor and starts the apply of "Floor look" onto it. */
async function applyToFloor() {
  await copy.select(FLEET)
  await drawer.open()
  await drawer.choose('Floor look')
  await drawer.apply.getByText(`Selected devices (${FLEET.length})`).click()
  await drawer.apply.getByRole('button', { name: 'Apply' }).click()
}

/** The outcome told for each monitor's screen, by address. */
async function outcomesByIp(): Promise<Map<string, string>> {
  const out = new Map<string, string>()
  for (const row of await drawer.apply.locator('.preset-apply__target').all()) {
    out.set((await row.getAttribute('data-target'))!.split('#')[0], (await row.locator('.ant-tag').textContent()) ?? '')
  }
  return out
}

const running = () => drawer.apply.locator('.preset-results__running').count()

describe('a preset applied onto twenty monitors', () => {
  it('reads, writes in order and paced, and reads back each monitor, the monitors side by side', async () => {
    const [mark, sourceMark] = [fleet.mark(), source.mark()]
    const sent = await sendCount(s)
    await applyToFloor()
    // Several monitors under way at once, with the progress over all of them.
    await expect.poll(() => fleet.received().slice(mark).filter(isWrite).length, { timeout: 20_000 }).toBeGreaterThan(FLEET.length)
    await shot(s.page, 'fleet-preset-running')
    await expect.poll(running, { timeout: 60_000 }).toBe(0)
    await shot(s.page, 'fleet-preset-done')

    expect([...(await outcomesByIp()).entries()].sort()).toEqual([...FLEET].sort().map((ip) => [ip, SAME]))
    const monitors = byMonitor(fleet, mark)
    expect([...monitors.keys()].sort()).toEqual([...FLEET].sort())
    for (const [ip, got] of monitors) {
      expect(got.map((r) => r.cmd), ip).toEqual([CMD.read, ...WRITES, CMD.read])
      expect(got[1].data[0], ip).toBe(42)
    }
    expectPacedSideBySide(await pageWrites(s, sent), WRITES.length, PACING_MS)
    expect(source.received().slice(sourceMark).filter(isWrite)).toEqual([])
    // Every monitor's settings from before are kept, as one entry of the undo list.
    const before = drawer.undoRows.filter({ hasText: 'Before preset' })
    await expect.poll(() => before.count(), { timeout: 10_000 }).toBe(1)
    expect(await before.textContent()).toContain(`${FLEET.length} screens`)
    await drawer.close()
  }, 120_000)

  it('Stop ends every monitor at once: no write after it, and none cut short reads back as the preset', async () => {
    const mark = fleet.mark()
    await applyToFloor()
    await fleet.waitFor(isWrite, 20_000, mark)
    await drawer.apply.getByRole('button', { name: 'Stop' }).click()
    // A write already on its way when Stop was clicked may still land.
    await new Promise((r) => setTimeout(r, 300))
    const stopped = fleet.mark()
    await expect.poll(running, { timeout: 30_000 }).toBe(0)
    await new Promise((r) => setTimeout(r, 1000))
    expect(fleet.received().slice(stopped).filter(isWrite)).toEqual([])

    const told = await outcomesByIp()
    const monitors = byMonitor(fleet, mark)
    const writes = (ip: string) => (monitors.get(ip) ?? []).filter(isWrite).length
    for (const ip of FLEET) {
      const n = writes(ip)
      if (n === WRITES.length) expect(told.get(ip), ip).toBe(SAME)
      else if (n > 0) expect(told.get(ip), ip).toBe(`Partly written: ${n} of ${WRITES.length} commands`)
      else expect(told.get(ip), ip).toBe('Not written')
    }
    // It was stopped in the middle: not every monitor took all its writes.
    expect(FLEET.filter((ip) => writes(ip) < WRITES.length).length).toBeGreaterThan(0)
    await shot(s.page, 'fleet-preset-stopped')
    await drawer.close()
    expect(s.errors).toEqual([])
  }, 120_000)
})
