// The README's "Trying Corvane without a monitor", followed as a new user
// would: the simulators start with the README's own command lines, and the
// page is worked through the steps it names, over the network and over a
// serial line. A README whose commands or steps stop working fails here.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { Devsim } from '../support/devsim'
import { requireIsolation } from '../support/isolation'
import { repoRoot } from '../support/paths'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'
import { poll } from './poll'

const PICTURE = 0x01
const SEARCH = 0xff

/** The README's section on trying Corvane without a monitor. */
function readmeSection(): string {
  const readme = readFileSync(join(repoRoot, 'README.md'), 'utf8')
  const start = readme.indexOf('## Trying Corvane without a monitor')
  if (start < 0) throw new Error('README.md has no "Trying Corvane without a monitor" section')
  const end = readme.indexOf('\n## ', start + 1)
  return readme.slice(start, end < 0 ? undefined : end)
}

/** The simulator command lines of the section's shell blocks, as argument lists. */
function simulatorCommands(section: string): string[][] {
  const blocks = [...section.matchAll(/```sh\n([\s\S]*?)```/g)].map((m) => m[1])
  return blocks
    .flatMap((b) => b.split('\n'))
    .map((l) => l.trim())
    .filter((l) => l.startsWith('build/corvane-devsim '))
    .map((l) => l.replace(/\s*&$/, '').split(/\s+/).slice(1))
}

const section = readmeSection()
const [lanArgs, serialArgs] = simulatorCommands(section)

let server: RunningServer
let browser: Browser
let context: BrowserContext | undefined
let errors: string[] = []
const sims: Devsim[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start()
  browser = await launchBrowser()
})

afterAll(async () => {
  await context?.close()
  await browser?.close()
  for (const sim of sims) await sim.stop()
  await server?.stop()
})

async function freshPage(): Promise<MainPage> {
  await context?.close()
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  const main = new MainPage(opened.page)
  await main.open(server.url)
  await main.recordMessages()
  return main
}

async function startSim(args: string[]): Promise<Devsim> {
  const sim = await Devsim.start(args)
  sims.push(sim)
  return sim
}

it('the README gives both simulator command lines and names what the steps use', () => {
  expect(lanArgs).toEqual(['--bind', '127.0.0.2', '--code', '2', '--id', '1', '--screens', '1,2'])
  expect(serialArgs).toEqual(['--pty', '--device', '3:2', '--device', '7:139'])
  // The names the steps below click and type, as the README spells them.
  for (const name of ['"LAN"', '"Open"', '`127.0.0.2`', '"Picture"', '"Brightness"', '"RS422"', '"Com Name"']) {
    expect(section).toContain(name)
  }
})

describe('over the network, as the README says', () => {
  let main: MainPage
  let sim: Devsim

  it('1-2. with the simulator started, "Open" on the LAN tab connects, and the broadcast that finds nothing says so', async () => {
    sim = await startSim(lanArgs)
    main = await freshPage()
    expect(await main.transportTab('LAN').getAttribute('aria-selected')).toBe('true')
    await main.openButton.click()
    await main.connectionTitle.filter({ hasText: 'LAN' }).waitFor({ timeout: 20_000 })
    await poll(() => main.messagesSeen(), 15_000).toContainEqual(expect.stringContaining('No device answered the search.'))
    expect(sim.receivedCmd(SEARCH)).toEqual([]) // a broadcast does not reach a loopback address
  })

  it('3. the typed address finds the simulator', async () => {
    await main.searchIp('127.0.0.2')
    await main.deviceRow('127.0.0.2').waitFor({ timeout: 20_000 })
    await shot(main.page, 'readme-lan-found')
  })

  it('4. its row opens it on screens 1 and 2 and the Picture page, where Brightness changes on the monitor', async () => {
    await main.openDevice('127.0.0.2')
    await poll(() => main.screens.count()).toBe(2)
    await poll(() => main.activeMenuEntry.textContent()).toContain('Picture')
    const panel = new PanelPage(main.page)
    await panel.settled()
    const mark = sim.mark()
    await panel.enterNumber('Brightness', 60)
    const write = await sim.waitFor((r) => r.cmd === PICTURE, 10_000, mark)
    expect(write.data[0]).toBe(60)
    await shot(main.page, 'readme-lan-brightness')
    expect(errors).toEqual([])
  })
})

describe('over a serial line, as the README says', () => {
  it('1-3. the printed pty name typed into "Com Name" opens the bus, the sweep lists 3 and 7, and each opens', async () => {
    const sim = await startSim(serialArgs)
    expect(sim.ptyPath).toMatch(/^\/dev\/pts\/\d+$/)
    const main = await freshPage()
    await main.transportTab('RS422').click()
    // The system's port list does not show a pseudo-terminal: the name is typed.
    const field = main.comNameSelect.locator('input')
    await field.fill(sim.ptyPath)
    await main.openButton.click()
    await poll(() => main.connectionTitle.textContent(), 20_000).toContain(sim.ptyPath)
    await poll(() => main.page.locator('.device-row__id').allTextContents().then((t) => t.map((s) => s.trim())), 60_000).toEqual(['3', '7'])
    await shot(main.page, 'readme-serial-found')
    // Each answers its reads: screens, menu and the Picture page come up for it.
    for (const [id, entries] of [
      [3, 6],
      [7, 7],
    ]) {
      const mark = sim.mark()
      await main.deviceRow(id).click()
      await sim.waitFor((r) => r.cmd === 0xfe && r.id === id, 10_000, mark)
      await poll(() => main.page.locator('.device-row--current .device-row__id').textContent()).toContain(String(id))
      await poll(() => main.menuEntries.count()).toBe(entries)
      await poll(() => main.activeMenuEntry.textContent()).toContain('Picture')
    }
    expect(errors).toEqual([])

    // The name that opened is offered on the next visit.
    await main.disconnectButton.click()
    await main.page.reload({ waitUntil: 'networkidle' })
    await main.transportTab('RS422').click()
    await main.comNameSelect.click()
    await poll(() => main.page.locator('.ant-select-dropdown:visible .ant-select-item-option').allTextContents()).toContain(sim.ptyPath)
  })
})

describe('searches that find nothing say what happened and what to try', () => {
  let main: MainPage

  beforeAll(async () => {
    main = await freshPage()
    await main.connectLan()
  })

  it.each([
    { typed: '127.0.0', says: '"127.0.0" is not an IP address. Type four numbers from 0 to 255 separated by dots' },
    { typed: '127.0.0.9', says: 'No answer from 127.0.0.9. Check that the monitor is on and that the address is right' },
  ])('"$typed"', async ({ typed, says }) => {
    await main.searchIp(typed)
    await poll(() => main.messagesSeen(), 15_000).toContainEqual(expect.stringContaining(says))
    await shot(main.page, `readme-nothing-found-${typed}`)
  })

  it('in Chinese and Spanish too', async () => {
    for (const [language, says] of [
      ['简体中文', '不是 IP 地址'],
      ['Español', 'no es una dirección IP'],
    ]) {
      await main.chooseLanguage(language)
      await main.searchIp('1.2.3')
      await poll(() => main.messagesSeen(), 15_000).toContainEqual(expect.stringContaining(says))
    }
  })
})
