// Undo by operation against simulated monitors: a paste onto 56 screens (7
// monitors of 8 screens, more than the operations kept) is kept whole as one
// entry beside an earlier paste, and put back whole in one run: every screen
// gets its own values again and reads back as they were.
import { writeFileSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { PresetDrawer } from '../pages/PresetDrawer'
import { CMD, openSession, showPage, type Session } from './session'

const SOURCE_IP = '127.0.0.2'
const SCREENS = '1,2,3,4,5,6,7,8'
const TARGETS = Array.from({ length: 7 }, (_, i) => `127.0.1.${i + 1}`)
const SAME = 'Reads back as the preset'

let server: RunningServer
let source: Devsim
let fleet: Devsim
let browser: Browser
let s: Session
let drawer: PresetDrawer

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE_IP, '--code', '2', '--id', '1', '--screens', SCREENS])
  fleet = await Devsim.start(['--fleet', `${TARGETS[0]}-${TARGETS[TARGETS.length - 1]}`, '--code', '2', '--id', '10', '--screens', SCREENS])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, SOURCE_IP)
  drawer = new PresetDrawer(s.page)
  for (const ip of TARGETS) {
    await s.main.searchIp(ip)
    await s.main.deviceRow(ip).waitFor({ timeout: 10_000 })
  }
}, 120_000)

afterAll(async () => {
  await s?.close()
  await browser?.close()
  for (const sim of [source, fleet]) await sim?.stop()
  await server?.stop()
})

async function setBrightness(value: number) {
  await showPage(s, 'Picture')
  const mark = source.mark()
  await s.panel.enterNumber('Brightness', value)
  await source.waitFor((r) => r.cmd === CMD.picture && r.data[0] === value, 10_000, mark)
}

async function paste(onto: string[]) {
  const mark = fleet.mark()
  await s.main.copyButton.click()
  for (const ip of onto) await s.main.deviceRow(ip).click()
  await s.main.pasteButton.click()
  // Every screen of every target takes the six writes; then copy mode can be left.
  await expect.poll(() => fleet.received().slice(mark).filter((r) => r.cmd !== CMD.read).length, { timeout: 180_000, interval: 500 }).toBe(onto.length * 8 * 6)
  await expect.poll(() => s.main.copyButton.isEnabled(), { timeout: 30_000 }).toBe(true)
  await s.main.copyButton.click()
}

/** The first Brightness value written to each target's screen 1 from index `from` on. */
const brightnessWritten = (from: number) =>
  Object.fromEntries(
    TARGETS.map((ip) => [ip, fleet.receivedCmd(CMD.picture, from).find((r) => (r as { at?: string }).at === `${ip}:19523`)]),
  )

describe('undo by operation', () => {
  it('a paste onto more screens than the kept operations is put back whole, each screen to its own values', async () => {
    await setBrightness(33)
    await paste([TARGETS[0]])
    await setBrightness(77)
    const pasted = fleet.mark()
    await paste(TARGETS)
    expect(fleet.receivedCmd(CMD.picture, pasted)).toHaveLength(56)

    await drawer.open()
    const ops = drawer.undoRows
    await expect.poll(() => ops.count(), { timeout: 10_000 }).toBe(2)
    expect(await ops.nth(0).textContent()).toContain('56 screens')
    expect(await ops.nth(1).textContent()).toContain('8 screens')
    await shot(s.page, 'undo-operations')

    const back = fleet.mark()
    const started = Date.now()
    await ops.nth(0).getByRole('button', { name: 'Put back' }).click()
    await expect
      .poll(async () => (await drawer.outcomes()).filter((o) => o === SAME).length, { timeout: 300_000, interval: 250 })
      .toBe(56)
    const took = Date.now() - started
    writeFileSync('/tmp/corvane-e2e/undo-put-back-56.txt', `${took} ms for 56 screens\n`)
    console.log(`put back of 56 screens: ${took} ms`)
    await shot(s.page, 'undo-put-back')

    // The first target's screen 1 had 33 from the first paste, the others their own first value.
    const written = brightnessWritten(back)
    expect(written[TARGETS[0]]?.data[0]).toBe(33)
    for (const ip of TARGETS.slice(1)) expect(written[ip]?.data[0], ip).not.toBe(77)
    expect(fleet.receivedCmd(CMD.picture, back)).toHaveLength(56)

    // The put back is one entry of its own; the paste it put back is still there.
    await expect.poll(() => ops.count(), { timeout: 10_000 }).toBe(3)
    expect(await ops.nth(0).textContent()).toContain('Before put back')
    expect(await ops.nth(0).textContent()).toContain('56 screens')
    expect(s.errors).toEqual([])
  }, 600_000)
})
