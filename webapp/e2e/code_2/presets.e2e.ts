// Presets against simulated monitors: a code 2 screen saved as a preset and
// applied to two other monitors, which read back equal; a paste taken back
// through its automatic preset; export, import and apply; a code 6 preset
// that a code 2 monitor is not offered; an apply without the tally group; a
// check that writes nothing; and what each screen is told.
import { existsSync, mkdirSync, rmdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, shot } from '../support/browser'
import { Devsim, type Received } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { PresetDrawer } from '../pages/PresetDrawer'
import { CMD, openByIp, openSession, showPage, type Session } from './session'

const SOURCE_IP = '127.0.0.2'
const B_IP = '127.0.0.3'
/** Its reply has 59 values: it takes three audio values, not four. */
const C_IP = '127.0.0.4'
const SIX_IP = '127.0.0.5'
const WRITES = [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd]
const SAME = 'Reads back as the preset'
const B_ARGS = ['--bind', B_IP, '--code', '2', '--id', '2']

let server: RunningServer
let source: Devsim
let b: Devsim
let c: Devsim
let six: Devsim
let browser: Browser
let s: Session
let drawer: PresetDrawer

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  source = await Devsim.start(['--bind', SOURCE_IP, '--code', '2', '--id', '1'])
  b = await Devsim.start(B_ARGS)
  c = await Devsim.start(['--bind', C_IP, '--code', '2', '--id', '3', '--code2-form', '59'])
  six = await Devsim.start(['--bind', SIX_IP, '--code', '6', '--id', '4'])
  browser = await launchBrowser()
  s = await openSession(browser, server.url, SOURCE_IP)
  drawer = new PresetDrawer(s.page)
  await s.main.recordMessages()
})

afterAll(async () => {
  await s?.close()
  await browser?.close()
  for (const sim of [source, b, c, six]) await sim?.stop()
  await server?.stop()
})

// A failed test leaves what the page said and showed: a step that did nothing
// on a loaded machine is told apart from one the page refused.
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    console.log(`messages shown before "${task.name}" failed: ${JSON.stringify(await s.main.messagesSeen())}`)
    console.log(`screenshot: ${await shot(s.page, `failed-presets-${task.name.replace(/\W+/g, '-')}`)}`)
  })
})

const isWrite = (r: Received) => WRITES.includes(r.cmd as (typeof WRITES)[number])
const writes = (sim: Devsim, from: number) => sim.received().slice(from).filter(isWrite)
const pictures = (sim: Devsim, from: number) => sim.receivedCmd(CMD.picture, from).map((r) => r.data)

/** B's simulator started afresh with its first arguments and `extra`. */
async function restartB(extra: string[]) {
  await b.stop()
  b = await Devsim.start([...B_ARGS, ...extra])
}

async function setBrightness(value: number) {
  await showPage(s, 'Picture')
  const mark = source.mark()
  await s.panel.enterNumber('Brightness', value)
  await source.waitFor((r) => r.cmd === CMD.picture && r.data[0] === value, 10_000, mark)
}

describe('presets of code 2 monitors', () => {
  it('a screen saved as a preset goes onto two other monitors, which read back equal', async () => {
    await setBrightness(61)
    await drawer.open()
    await drawer.save('House look')
    await drawer.close()

    for (const ip of [B_IP, C_IP]) {
      await s.main.searchIp(ip)
      await s.main.deviceRow(ip).waitFor({ timeout: 10_000 })
    }
    await s.main.copyButton.click()
    await s.main.deviceRow(B_IP).click()
    await s.main.deviceRow(C_IP).click()

    await drawer.open()
    await drawer.choose('House look')
    await drawer.apply.getByText('Selected devices (2)').click()
    const [bMark, cMark, sourceMark] = [b.mark(), c.mark(), source.mark()]
    await drawer.apply.getByRole('button', { name: 'Apply' }).click()
    // C's 59-value layout has no place for the preset's four-value level meter: told, not hidden.
    await expect.poll(() => drawer.outcomes(), { timeout: 40_000 }).toEqual([SAME, 'Reads back different'])
    expect(await drawer.apply.locator('.preset-apply__diff').allTextContents()).toEqual([expect.stringMatching(/^LevelMeterNew: - instead of \d$/)])
    await shot(s.page, 'presets-applied')

    for (const [sim, mark, audio] of [[b, bMark, 4], [c, cMark, 3]] as const) {
      const got = writes(sim, mark)
      expect(got.map((r) => r.cmd)).toEqual(WRITES)
      expect(got[0].data).toEqual([61, 50, 50, 50, 50, 80, 1])
      expect(got[4].data).toHaveLength(audio)
      // Read before the writes (its settings kept for undo) and read back after.
      const all = sim.received().slice(mark)
      expect(all[0].cmd).toBe(CMD.read)
      expect(all[all.length - 1].cmd).toBe(CMD.read)
    }
    expect(writes(source, sourceMark)).toEqual([])
    // Each target's settings before the apply are kept.
    const undo = await drawer.undoRows.allTextContents()
    for (const ip of [B_IP, C_IP]) expect(undo.some((t) => t.includes('Before preset') && t.includes(ip)), ip).toBe(true)
  })

  it('a paste is taken back: the target reports its old values again', async () => {
    await drawer.close()
    await s.main.deviceRow(C_IP).click() // paste to B alone
    await setBrightness(77)
    const mark = b.mark()
    await s.main.pasteButton.click()
    await expect.poll(() => writes(b, mark).length, { timeout: 40_000 }).toBe(6)
    expect(pictures(b, mark)).toEqual([[77, 50, 50, 50, 50, 80, 1]])
    await expect.poll(() => s.main.pasteButton.isEnabled(), { timeout: 10_000 }).toBe(true)

    await drawer.open()
    const undo = drawer.undoRows.filter({ hasText: 'Before paste' }).filter({ hasText: B_IP })
    await expect.poll(() => undo.count(), { timeout: 10_000 }).toBe(1)
    const back = b.mark()
    await undo.getByRole('button', { name: 'Put back' }).click()
    await expect.poll(() => drawer.outcomes(), { timeout: 30_000 }).toEqual([SAME])
    expect(pictures(b, back)).toEqual([[61, 50, 50, 50, 50, 80, 1]])
    await shot(s.page, 'presets-undo')

    // The monitor itself shows the old value.
    await drawer.close()
    await s.main.copyButton.click() // leave copy mode, so a row click opens
    await openByIp(s.main, B_IP)
    await showPage(s, 'Picture')
    await expect.poll(() => s.panel.number('Brightness'), { timeout: 10_000 }).toBe('61')
  })

  it('a preset exported, changed and imported is applied; a wrong file is refused with the reason', async () => {
    await drawer.open()
    const exported = await drawer.exportFile('House look')
    expect(exported.file).toBe('House look.corvane-preset.json')
    const doc = JSON.parse(exported.text)
    expect(doc).toMatchObject({ format: 'corvane-preset', name: 'House look', deviceCode: 2, source: { identity: SOURCE_IP, screenId: 1 } })
    expect(doc.fields.Brightness).toBe(61)

    await drawer.importFile('bad.json', JSON.stringify({ ...doc, name: 'Bad', fields: { ...doc.fields, Brightness: 300 } }))
    await expect
      .poll(() => s.main.messagesSeen(), { timeout: 10_000 })
      .toEqual(expect.arrayContaining([expect.stringContaining('bad.json was not imported: Brightness is 300, outside 0 to 100')]))
    await drawer.importFile('six.json', JSON.stringify({ ...doc, name: 'Six', deviceCode: 6 }))
    await expect
      .poll(() => s.main.messagesSeen(), { timeout: 10_000 })
      .toEqual(expect.arrayContaining([expect.stringContaining('six.json was not imported: Vector is not a setting of device code 6')]))

    await drawer.importFile('changed.json', JSON.stringify({ ...doc, name: 'Imported look', fields: { ...doc.fields, Brightness: 33 } }))
    await drawer.row('Imported look').waitFor({ timeout: 10_000 })
    expect(await drawer.libraryRows.count()).toBe(2) // neither refused file was stored

    await drawer.choose('Imported look')
    const mark = b.mark()
    await drawer.apply.getByRole('button', { name: 'Apply' }).click()
    await expect.poll(() => drawer.outcomes(), { timeout: 30_000 }).toEqual([SAME])
    expect(pictures(b, mark)).toEqual([[33, 50, 50, 50, 50, 80, 1]])
    await drawer.close()
  })

  it('a preset of code 6 is not offered for a code 2 monitor', async () => {
    await openByIp(s.main, SIX_IP)
    await drawer.open()
    await drawer.save('Code six look')
    expect(await drawer.libraryRows.count()).toBe(1)
    await drawer.close()

    await openByIp(s.main, B_IP)
    await drawer.open()
    await expect.poll(() => drawer.libraryRows.count()).toBe(2)
    expect(await drawer.row('Code six look').count()).toBe(0)
    await drawer.root.getByText('Presets of other device types not shown: 1').waitFor()
    await shot(s.page, 'presets-drawer')
    await drawer.close()
  })

  it('a save under a taken name asks first, naming the device code it would replace; a save the disk refuses is not saved', async () => {
    await drawer.open()
    const replace = drawer.root.locator('.preset-library__replace')
    await drawer.root.getByRole('textbox', { name: 'Preset name' }).fill('Code six look')
    await drawer.root.getByRole('button', { name: 'Save as preset' }).click()
    await replace.getByText('A preset named "Code six look" exists already, for device code 6. Replace it?').waitFor({ timeout: 10_000 })
    await shot(s.page, 'presets-replace')
    await replace.getByRole('button', { name: 'Cancel' }).click()
    await drawer.root.getByText('Presets of other device types not shown: 1').waitFor()

    await drawer.root.getByRole('textbox', { name: 'Preset name' }).fill('House look')
    await drawer.root.getByRole('button', { name: 'Save as preset' }).click()
    await replace.getByText('device code 2. Replace it?', { exact: false }).waitFor({ timeout: 10_000 })
    await replace.getByRole('button', { name: 'Replace' }).click()
    await expect
      .poll(() => s.main.messagesSeen(), { timeout: 10_000 })
      .toEqual(expect.arrayContaining([expect.stringContaining('Preset "House look" saved')]))

    const tmp = join(server.home, 'Corvane.DATA', 'storage', 'presets.json.tmp')
    // The save before may still be replacing the file through it.
    await expect.poll(() => existsSync(tmp), { timeout: 10_000 }).toBe(false)
    mkdirSync(tmp)
    try {
      await drawer.root.getByRole('textbox', { name: 'Preset name' }).fill('Not kept')
      await drawer.root.getByRole('button', { name: 'Save as preset' }).click()
      await expect
        .poll(() => s.main.messagesSeen(), { timeout: 10_000 })
        .toEqual(expect.arrayContaining([expect.stringContaining(`Preset "Not kept" not saved: open ${tmp}: Is a directory`)]))
    } finally {
      rmdirSync(tmp)
    }
    expect((await s.main.messagesSeen()).filter((m) => m.includes('"Not kept" saved'))).toEqual([])
    await drawer.close()
    await drawer.open()
    expect(await drawer.row('Not kept').count()).toBe(0)
    await drawer.close()
  })

  it('preset apply without tally: a source with red tally, targets keep theirs', async () => {
    await openByIp(s.main, SOURCE_IP)
    await showPage(s, 'UMD')
    const mark = source.mark()
    await s.panel.chip('Tally', 1).click()
    await source.waitFor((r) => r.cmd === CMD.umd, 10_000, mark)
    await drawer.open()
    await drawer.save('Red tally')
    await drawer.close()

    await openByIp(s.main, B_IP)
    await drawer.open()
    await drawer.choose('Red tally')
    await drawer.apply.getByRole('checkbox', { name: 'Tally and UMD' }).uncheck()
    const bMark = b.mark()
    await drawer.apply.getByRole('button', { name: 'Apply' }).click()
    await expect.poll(() => drawer.outcomes(), { timeout: 30_000 }).toEqual([SAME])
    await shot(s.page, 'presets-without-tally')
    expect(writes(b, bMark).map((r) => r.cmd)).toEqual(WRITES.filter((c) => c !== CMD.umd))
    await drawer.close()
  })

  it('checks screens against a preset without writing: each matches or lists its differences', async () => {
    await s.main.copyButton.click()
    await s.main.deviceRow(C_IP).click()
    await drawer.open()
    await drawer.choose('House look')
    await drawer.apply.getByText('Selected devices (1)').click()
    const cMark = c.mark()
    await drawer.apply.getByRole('button', { name: 'Check without writing' }).click()
    await expect.poll(() => drawer.outcomes(), { timeout: 30_000 }).toEqual(['Differs from the preset'])
    // "House look" now holds B's screen (Brightness 33 from the imported look);
    // C still has the first one, and no place for a four-value level meter.
    const told = await drawer.apply.locator('.preset-apply__diff').textContent()
    expect(told).toBe('Brightness: 61 instead of 33; LevelMeterNew: - instead of 0')
    expect(writes(c, cMark)).toEqual([])
    expect(c.received().slice(cMark).map((r) => r.cmd)).toEqual([CMD.read])
    await shot(s.page, 'presets-check')
    await drawer.close()
    await s.main.copyButton.click()
  })

  it('tells each screen what became of it: a silent one not written, one stopped in the middle', async () => {
    await c.stop()
    try {
      await s.main.copyButton.click()
      await s.main.deviceRow(C_IP).click()
      await drawer.open()
      await drawer.choose('House look')
      await drawer.apply.getByText('Selected devices (1)').click()
      await drawer.apply.getByRole('button', { name: 'Apply' }).click()
      await expect.poll(() => drawer.outcomes(), { timeout: 30_000 }).toEqual(['Not written'])
      await drawer.apply.getByText('no answer to the read before writing').waitFor()
      await drawer.close()
      await s.main.copyButton.click()
    } finally {
      c = await c.restart()
    }

    // B's screen, stopped once it took all its writes. B answers late for
    // this step, so that the Stop lands while its screen is being read back
    // however long the click takes on a loaded machine.
    await restartB(['--reply-delay', '1000'])
    await openByIp(s.main, B_IP)
    await drawer.open()
    await drawer.choose('House look')
    const mark = b.mark()
    await drawer.apply.getByRole('button', { name: 'Apply' }).click()
    await b.waitFor((r) => r.cmd === CMD.umd, 20_000, mark)
    await drawer.apply.getByRole('button', { name: 'Stop' }).click()
    await expect.poll(() => drawer.outcomes(), { timeout: 30_000 }).toEqual([SAME])
    // The screen was read back after the Stop.
    const after = b.received().slice(mark)
    expect(after[after.length - 1].cmd).toBe(CMD.read)
    await drawer.close()
    await restartB([])
  })

  it('speaks the chosen language, automatic preset names included', async () => {
    await s.main.chooseLanguage('Español')
    await drawer.openButton.filter({ hasText: 'Preajustes' }).click()
    await drawer.root.waitFor()
    await drawer.root.getByText('Guardar como preajuste').first().waitFor()
    await drawer.root.getByText('Preajustes de otros tipos de dispositivo no mostrados: 1').waitFor()
    // Names are kept as they were made; the next one is made in Spanish.
    await drawer.close()
    await s.main.copyButton.click()
    await s.main.deviceRow(C_IP).click()
    const mark = c.mark()
    await s.main.pasteButton.click()
    await expect.poll(() => writes(c, mark).length, { timeout: 40_000 }).toBe(6)
    await drawer.openButton.click()
    await drawer.root.waitFor()
    await expect.poll(() => drawer.undoRows.filter({ hasText: 'Antes de pegar, ' }).filter({ hasText: C_IP }).count(), { timeout: 10_000 }).toBe(1)
    await shot(s.page, 'presets-drawer-es')
    expect(s.errors).toEqual([])
  })
})
