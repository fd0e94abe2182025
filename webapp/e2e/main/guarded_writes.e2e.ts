// What the page writes to monitors, and what it shows, when things happen
// under a running operation: a reload while pasting, a reload while a device
// is being opened, a read answered late, a link that fails or is lost, and a
// LAN search whose closing reply never comes.
//
// The slow monitor answers every request 2.5 s late, from its state at the
// request's arrival, as a loaded link or a busy monitor would.
import { afterEach, describe, expect, it } from 'vitest'
import type { Page, WebSocketRoute } from 'playwright-core'
import { newPage, shot } from '../support/browser'
import type { Devsim, Received } from '../support/devsim'
import { useEnvironment } from '../support/environment'
import { MainPage } from '../pages/MainPage'
import { PanelPage } from '../pages/PanelPage'
import { CMD } from '../code_2/session'
import { poll } from './poll'

const SOURCE_IP = '127.0.0.2'
const TARGET_IP = '127.0.0.3'
const SLOW_IP = '127.0.0.4'
const REPLY_DELAY_MS = 2500
const WRITES: number[] = [CMD.picture, CMD.marker, CMD.funcs, CMD.source, CMD.audio, CMD.umd]

const env = useEnvironment({
  sims: [
    ['--bind', SOURCE_IP, '--code', '2', '--id', '1', '--screens', '1,2'],
    ['--bind', TARGET_IP, '--code', '2', '--id', '2', '--screens', '1,2'],
    ['--bind', SLOW_IP, '--code', '2', '--id', '3', '--screens', '1,2', '--reply-delay', String(REPLY_DELAY_MS)],
  ],
})
const target = () => env.sims[1]
const slow = () => env.sims[2]

const isWrite = (r: Received) => WRITES.includes(r.cmd)

/** Replies of one command that reached the page, as the page's socket saw them. */
interface Seen {
  cmd: string
  ip: string
  screenId: number
}

interface Opened {
  page: Page
  main: MainPage
  panel: PanelPage
  errors: string[]
  /** Every reply the page received so far, oldest first. */
  replies: Seen[]
}

let closeContext: (() => Promise<void>) | undefined

afterEach(async () => {
  await closeContext?.()
  closeContext = undefined
})

/**
 * A page whose idle re-reads are off (so that only the test's own steps ask
 * for reads), with every reply it receives noted. `route` may stand between
 * the page and the server's /lan socket.
 */
async function openPage(route?: (ws: WebSocketRoute) => void): Promise<Opened> {
  const { context, page, errors } = await newPage(env.browser)
  closeContext = () => context.close()
  await page.addInitScript(() => localStorage.setItem('idleFlag', 'false'))
  if (route) await page.routeWebSocket('**/lan', route)
  const replies: Seen[] = []
  page.on('websocket', (ws) =>
    ws.on('framereceived', ({ payload }) => {
      try {
        const r = JSON.parse(typeof payload === 'string' ? payload : payload.toString('utf8'))
        replies.push({ cmd: r.cmd, ip: r.ip, screenId: r.screenId })
      } catch {
        // Not a reply.
      }
    }),
  )
  const main = new MainPage(page)
  await main.open(env.server.url)
  await main.recordMessages()
  return { page, main, panel: new PanelPage(page), errors, replies }
}

async function find(main: MainPage, ip: string) {
  await main.searchIp(ip)
  await main.deviceRow(ip).waitFor({ timeout: 20_000 })
}

/** Waits until the page has received a read reply of `ip` and screen `screenId` after reply number `from`. */
async function readReplyAfter(o: Opened, from: number, ip: string, screenId: number) {
  await poll(() => o.replies.slice(from).some((r) => r.cmd === 'read' && r.ip === ip && r.screenId === screenId), 20_000).toBe(true)
}

/** A page with the source device open and, in copy mode, the target row chosen. */
async function openWithTargetChosen(): Promise<Opened> {
  const o = await openPage()
  await o.main.connectLan()
  await find(o.main, SOURCE_IP)
  await o.main.openDevice(SOURCE_IP)
  await find(o.main, TARGET_IP)
  await o.main.copyButton.click()
  await o.main.deviceRow(TARGET_IP).click()
  return o
}

/** The data of the picture writes the simulator received after `mark`. */
const pictureWrites = (sim: Devsim, mark: number) => sim.receivedCmd(CMD.picture, mark).map((r) => r.data)

describe('a paste in progress', () => {
  it('keeps reload and the screen copy menu closed, and every write carries the source settings', async () => {
    const o = await openWithTargetChosen()
    const mark = target().mark()
    await o.main.pasteButton.click()
    await target().waitFor(isWrite, 20_000, mark)

    // The operator tries to copy a screen, then to reload the list. The copy
    // comes first: a paste that waits for answers rather than fixed pauses
    // may end within the two seconds the reload attempt takes.
    const copyMenu = o.page.locator('.ant-dropdown:visible', { hasText: 'Copy to All' })
    const menuShown = await o.main
      .screen(1)
      .click({ button: 'right', timeout: 2000 })
      .then(() => copyMenu.waitFor({ timeout: 2000 }))
      .then(
        () => true,
        () => false,
      )
    await o.main.reloadButton.click({ timeout: 2000 }).catch(() => {})
    await shot(o.page, 'main-paste-running')
    // Two screens, six writes each.
    await poll(() => target().received().slice(mark).filter(isWrite).length, 60_000).toBe(12)

    // Nothing reset the paste under it: every write carries the source's
    // values (brightness 50 and the rest), none an empty record.
    const pictures = pictureWrites(target(), mark)
    expect(pictures).toEqual([
      [50, 50, 50, 50, 50, 80, 1],
      [50, 50, 50, 50, 50, 80, 1],
    ])
    expect(menuShown).toBe(false)
    expect(o.errors).toEqual([])
  })
})

describe('the reload button', () => {
  it('is disabled while a paste runs', async () => {
    const o = await openWithTargetChosen()
    await o.main.pasteButton.click()
    await poll(() => o.main.reloadButton.isDisabled()).toBe(true)
    await o.main.reloadButton.hover()
    await shot(o.page, 'main-reload-disabled')
    await poll(() => o.main.pasteButton.isEnabled(), 60_000).toBe(true)
    expect(await o.main.reloadButton.isEnabled()).toBe(true)
  })
})

describe('a reload while a device is being opened', () => {
  it('ends its reads, and their late answers choose no screen', async () => {
    const o = await openPage()
    await o.main.connectLan()
    await find(o.main, SLOW_IP)
    const from = o.replies.length
    await o.main.deviceRow(SLOW_IP).click()
    // Both screens' reads are on their way (they go out a step apart) before
    // the reload; their answers come after it.
    await slow().waitFor((r) => r.cmd === CMD.read && r.screen === 2, 20_000)
    await o.main.reloadButton.click()
    const mark = slow().mark()
    // The answers to the reads asked before the reload arrive after it.
    await readReplyAfter(o, from, SLOW_IP, 1)
    await readReplyAfter(o, from, SLOW_IP, 2)
    await shot(o.page, 'main-reload-while-opening')
    expect(await o.main.operatePlaceholder.isVisible()).toBe(true)
    expect(await o.main.menuEntries.count()).toBe(0)
    // At most a read already on its way when the button was pressed.
    expect(slow().receivedCmd(CMD.read, mark).length).toBeLessThanOrEqual(1)
  })
})

describe('a read answered after the operator changed the screen', () => {
  it('neither shows the old value again nor sends it with the next change', async () => {
    const o = await openPage()
    await o.main.connectLan()
    await find(o.main, SLOW_IP)
    await o.main.openDevice(SLOW_IP)
    await o.main.menuEntry('Picture').click()
    await o.panel.settled()
    await poll(() => o.panel.number('Brightness'), 20_000).toBe('50')
    await o.main.screen(2).waitFor({ timeout: 20_000 })

    // Going back to screen 1 asks for its settings; the answer comes late,
    // after the operator has already changed the brightness.
    await o.main.screen(2).click()
    const from = o.replies.length
    const mark = slow().mark()
    await o.main.screen(1).click()
    await slow().waitFor((r) => r.cmd === CMD.read && r.screen === 1, 10_000, mark)
    await o.panel.enterNumber('Brightness', 61)
    await slow().waitFor((r) => r.cmd === CMD.picture, 10_000, mark)
    await readReplyAfter(o, from, SLOW_IP, 1)
    await shot(o.page, 'main-late-read')
    expect(await o.panel.number('Brightness')).toBe('61')

    // The next change of the same command carries the operator's brightness.
    const before = slow().mark()
    await o.panel.enterNumber('Contrast', 40)
    await slow().waitFor((r) => r.cmd === CMD.picture, 10_000, before)
    expect(pictureWrites(slow(), before)[0].slice(0, 2)).toEqual([61, 40])
  })
})

describe('the end of a connection', () => {
  it('says "Connection failed" when the link cannot be made', async () => {
    const o = await openPage((ws) => ws.close())
    await o.main.transportTab('LAN').click()
    await o.main.openButton.click()
    await poll(() => o.main.messagesSeen()).toContainEqual(expect.stringContaining('Connection failed'))
    await shot(o.page, 'main-connection-failed')
    expect(await o.main.openButton.isVisible()).toBe(true)
  })

  it('says "Connection lost" when the link goes', async () => {
    let link: WebSocketRoute | undefined
    const o = await openPage((ws) => {
      link = ws
      ws.connectToServer()
    })
    await o.main.connectLan()
    await find(o.main, SOURCE_IP)
    await link!.close()
    await poll(() => o.main.messagesSeen()).toContainEqual(expect.stringContaining('Connection lost'))
    await o.main.openButton.waitFor()
    await shot(o.page, 'main-connection-lost')
  })
})

describe('a LAN search whose closing reply is lost', () => {
  it('still ends after a few seconds', async () => {
    // Every reply reaches the page but the one that closes the search.
    const o = await openPage((ws) => {
      const server = ws.connectToServer()
      server.onMessage((m) => {
        const text = typeof m === 'string' ? m : m.toString('utf8')
        if (!text.includes('"broadcast"')) ws.send(m)
      })
    })
    await o.main.connectLan()
    await find(o.main, SOURCE_IP)
    await poll(() => o.main.reloadButton.getAttribute('class'), 20_000).not.toContain('ant-btn-loading')
    // Reload works again.
    await o.main.reloadButton.click()
    await poll(() => o.main.reloadButton.getAttribute('class'), 20_000).not.toContain('ant-btn-loading')
  })
})
