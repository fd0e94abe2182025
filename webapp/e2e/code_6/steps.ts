// What the page tests of codes 6 and 135 do to a control and what they expect
// a control to show, written as data so that a page's case reads as a table:
// one row per operation, with the exact payload the monitor must receive.
import { expect } from 'vitest'
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core'
import { newPage, shot } from '../support/browser'
import type { Devsim, Received } from '../support/devsim'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'

/** Command bytes of the writes these pages send. */
export const CMD = { source: 0x00, picture: 0x01, marker: 0x02, audio: 0x03, funcs: 0x04, umd: 0x05 } as const

/** One operation on a row, the way an operator does it. */
export type Action =
  | { number: string; value: number } // types into the slider row's number box and confirms
  | { drag: string; steps: number } // drags the slider knob
  | { radio: string; option: string }
  | { toggle: string } // clicks a switch
  | { chip: string; position: number } // clicks a colour block
  | { umdText: string } // types a UMD label and presses Enter

/** What a row must show. */
export type Shown =
  | { number: string; is: string }
  | { radio: string; is: string }
  | { switch: string; on: boolean }
  | { chip: string; position: number }

export interface Step {
  act: Action
  /** The whole payload the monitor receives for this one operation. */
  data: number[]
}

/** The active UMD tab when the page has tabs, else the page. */
function scope(panel: PanelPage, label: string): Locator | undefined {
  return label === 'UMD' || label === 'UMD Color' ? panel.activeUmd : undefined
}

export async function perform(panel: PanelPage, act: Action): Promise<void> {
  if ('number' in act) return panel.enterNumber(act.number, act.value)
  if ('drag' in act) return panel.dragSlider(act.drag, act.steps)
  if ('radio' in act) return panel.choose(act.radio, act.option)
  if ('toggle' in act) return panel.switchOf(act.toggle, scope(panel, act.toggle)).click()
  if ('chip' in act) return panel.chip(act.chip, act.position, scope(panel, act.chip)).click()
  await panel.umdText().fill(act.umdText)
  await panel.umdText().press('Enter')
}

async function actual(panel: PanelPage, s: Shown): Promise<string | boolean | number> {
  if ('number' in s) return panel.number(s.number)
  if ('radio' in s) return panel.chosen(s.radio)
  if ('switch' in s) return panel.isOn(s.switch, scope(panel, s.switch))
  return panel.chosenChip(s.chip, scope(panel, s.chip))
}

function wanted(s: Shown): string | boolean | number {
  if ('number' in s || 'radio' in s) return s.is
  if ('switch' in s) return s.on
  return s.position
}

/** Waits (the page may still be drawing the reply) until every row shows what it should. */
export async function expectShown(panel: PanelPage, shown: Shown[]): Promise<void> {
  for (const s of shown) {
    await expect.poll(() => actual(panel, s), { timeout: 10_000, message: JSON.stringify(s) }).toBe(wanted(s))
  }
}

/**
 * Performs each step and checks the write it causes: the command, the
 * device's address, the screen and the payload byte for byte.
 */
export async function runSteps(
  panel: PanelPage,
  sim: Devsim,
  target: { cmd: number; id: number; screen: number },
  steps: Step[],
): Promise<void> {
  for (const step of steps) {
    const from = sim.mark()
    await perform(panel, step.act)
    const got: Received = await sim.waitFor((r) => r.cmd === target.cmd, 10_000, from)
    expect({ step: step.act, id: got.id, screen: got.screen, data: got.data }).toEqual({
      step: step.act,
      id: target.id,
      screen: target.screen,
      data: step.data,
    })
  }
}

/**
 * A page in a context of its own. With `quiet`, the page reads the screen
 * only when it opens it: the periodic re-read is switched off ("idleFlag"),
 * so that a read reply sent before a change cannot arrive after it and put
 * the old value back into the record the next write is built from.
 */
export async function freshPage(browser: Browser, quiet: boolean): Promise<Opened> {
  const opened = await newPage(browser)
  if (quiet) await opened.context.addInitScript(() => localStorage.setItem('idleFlag', 'false'))
  return { ...opened, main: new MainPage(opened.page), panel: new PanelPage(opened.page) }
}

export interface Opened {
  context: BrowserContext
  page: Page
  errors: string[]
  main: MainPage
  panel: PanelPage
}

/** Connects the page over the LAN, finds the monitor by its address and opens its first screen. */
export async function openOnLan(main: MainPage, url: string, ip: string): Promise<void> {
  await main.open(url)
  await main.connectLan()
  await main.searchIp(ip)
  await main.deviceRow(ip).click()
  // Eight reads 500 ms apart; on a loaded machine the first answer can take a while.
  await main.menuEntry('Picture').waitFor({ timeout: 30_000 })
}

/** A screenshot once the panel has finished sliding in. */
export async function settledShot(page: Page, name: string): Promise<void> {
  await page.locator('.slide-in-enter-active, .slide-in-leave-active').first().waitFor({ state: 'detached' })
  await shot(page, name)
}

/** Pastes the current device onto the device at `targetIp` and waits until the paste has run. */
export async function pasteOnto(main: MainPage, targetIp: string): Promise<void> {
  await main.copyButton.click()
  await main.deviceRow(targetIp).click()
  await main.pasteButton.click()
  // The button spins while the paste runs: 2.2 s for the source, then 1.6 s per screen.
  await expect.poll(() => main.pasteButton.getAttribute('class'), { timeout: 10_000 }).toContain('ant-btn-loading')
  await expect
    .poll(() => main.pasteButton.getAttribute('class'), { timeout: 30_000 })
    .not.toContain('ant-btn-loading')
}
