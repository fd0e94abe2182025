// Copy mode on an RS-422 bus with two monitors of the same code: a clicked
// row shows ticked and is pasted to, a second click takes it out again, and a
// box ticked and then clicked is not added twice.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import { newPage, shot } from '../support/browser'
import { useEnvironment } from '../support/environment'
import { MainPage } from '../pages/MainPage'
import { CMD } from '../code_2/session'
import { poll } from './poll'

const linkDir = mkdtempSync(join(tmpdir(), 'corvane-e2e-copy-'))
const link = join(linkDir, 'ttyBUS0')
const env = useEnvironment({ sims: [['--pty', '--link', link, '--device', '3:2:1,2', '--device', '5:2:1,2']] })

afterAll(() => rmSync(linkDir, { recursive: true, force: true }))

describe('RS-422 copy mode', () => {
  it('ticks the clicked row, unticks it on a second click, and pastes to the ticked device once', async () => {
    const { context, page, errors } = await newPage(env.browser)
    try {
      // The server lists no pseudo-terminal: the page is offered the bus's path.
      await page.route('**/comlist', async (route) => {
        const res = await route.fetch()
        const body = (await res.json()) as { data?: string[] }
        await route.fulfill({ response: res, json: { ...body, data: [...(body.data ?? []), link] } })
      })
      const main = new MainPage(page)
      await main.open(env.server.url)
      await main.transportTab('RS422').click()
      await main.chooseComName(link)
      await main.openButton.click()
      await main.deviceRow(5).waitFor({ timeout: 60_000 })
      await poll(() => main.searchProgress.count(), 60_000).toBe(0)
      await main.openDevice(3)
      await main.screen(2).waitFor({ timeout: 20_000 })

      await main.copyButton.click()
      await main.deviceRow(5).click()
      await poll(() => main.rowCheckbox(5).isChecked()).toBe(true)
      await shot(page, 'main-rs422-copy-ticked')
      await main.deviceRow(5).click()
      await poll(() => main.rowCheckbox(5).isChecked()).toBe(false)
      expect(await main.pasteButton.isDisabled()).toBe(true)

      // Ticked in its box, then clicked: out again, not in twice.
      await main.rowCheckbox(5).check()
      await main.deviceRow(5).click()
      await poll(() => main.rowCheckbox(5).isChecked()).toBe(false)
      await main.deviceRow(5).click()
      await poll(() => main.rowCheckbox(5).isChecked()).toBe(true)

      const mark = env.sim.mark()
      await main.pasteButton.click()
      await poll(() => env.sim.received().slice(mark).filter((r) => r.cmd === CMD.umd && r.id === 5).length, 90_000).toBe(2)
      await poll(() => main.pasteButton.isEnabled(), 20_000).toBe(true)
      // One pass over the two screens of device 5, and nothing written to 3.
      const writes = env.sim.received().slice(mark).filter((r) => r.cmd !== CMD.read)
      expect(writes.filter((r) => r.id === 5).map((r) => `${r.cmd}@${r.screen}`)).toEqual(
        [1, 2].flatMap((s) => [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd].map((c) => `${c}@${s}`)),
      )
      expect(writes.filter((r) => r.id === 3)).toEqual([])
      expect(errors).toEqual([])
    } finally {
      await context.close()
    }
  })
})
