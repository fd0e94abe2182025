// The development build's TSL UMD sender: the forms are filled as an operator
// would, and what a tally display on loopback receives is compared byte for
// byte with the packet those inputs make. A refused form posts nothing.
import { createSocket, type Socket } from 'node:dgram'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { launchBrowser, newPage, shot } from '../support/browser'
import { requireIsolation } from '../support/isolation'
import { RunningServer } from '../support/server'
import { MainPage } from '../pages/MainPage'
import { DevPage, UmdForm } from './DevPage'

const ascii = (text: string) => [...Buffer.from(text, 'utf8')]
const zeros = (n: number) => new Array<number>(n).fill(0)

/** A tally display on loopback: every datagram it gets, with its source port. */
class TallyDisplay {
  readonly got: { bytes: number[]; fromPort: number }[] = []

  private constructor(readonly socket: Socket) {
    socket.on('message', (msg, rinfo) => this.got.push({ bytes: [...msg], fromPort: rinfo.port }))
  }

  static async open(): Promise<TallyDisplay> {
    const socket = createSocket('udp4')
    await new Promise<void>((resolve) => socket.bind(0, '127.0.0.1', resolve))
    return new TallyDisplay(socket)
  }

  get port(): number {
    return this.socket.address().port
  }

  /** Waits for the next datagram after the first `seen` and gives its bytes. */
  async next(seen: number): Promise<{ bytes: number[]; fromPort: number }> {
    await expect.poll(() => this.got.length, { timeout: 10_000 }).toBeGreaterThan(seen)
    return this.got[seen]
  }

  close() {
    this.socket.close()
  }
}

let server: RunningServer
let browser: Browser
let display: TallyDisplay
let context: BrowserContext | undefined
let errors: string[] = []
let posts: string[] = []

beforeAll(async () => {
  requireIsolation()
  server = await RunningServer.start({ binary: 'corvane-dev' })
  display = await TallyDisplay.open()
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  display?.close()
  await server?.stop()
})

afterEach(async () => {
  await context?.close()
  context = undefined
  expect(errors).toEqual([])
})

/** A fresh page with the "TSL UMD" dialog open on the given form. */
async function openForm(tab: 'V5.0' | 'V3.1'): Promise<{ page: Page; form: UmdForm }> {
  const opened = await newPage(browser)
  context = opened.context
  errors = opened.errors
  posts = []
  opened.page.on('request', (r) => {
    if (r.url().includes('/tslumd/')) posts.push(new URL(r.url()).pathname)
  })
  await new MainPage(opened.page).open(server.url)
  const dialog = await new DevPage(opened.page).openDialog('TSL', 'TSL UMD')
  const form = new UmdForm(dialog, tab)
  await form.show()
  return { page: opened.page, form }
}

async function sendAndReceive(page: Page, form: UmdForm): Promise<number[]> {
  const seen = display.got.length
  await form.send()
  const got = await display.next(seen)
  // Every datagram of the server leaves from its one UDP socket.
  expect(got.fromPort).toBe(19522)
  await page.locator('.ant-message', { hasText: 'ok' }).waitFor()
  return got.bytes
}

describe('UMD 3.1 form', () => {
  it('sends the 18-byte packet of address, brightness, tallies and text', async () => {
    const { page, form } = await openForm('V3.1')
    await form.fillIp('127.0.0.1')
    await form.fillNumber('Port', display.port)
    await form.fillNumber('Address', 5)
    await form.row('Brightness').locator('.ant-slider-mark-text', { hasText: '1/2' }).click()
    await form.row('Tally 1').getByRole('switch').click()
    await form.row('Tally 3').getByRole('switch').click()
    await form.fillText('Display Data', 'CAM 1')
    await shot(page, 'devbuild-umd-v3-filled')
    // Header 0x80 + 5; control: T1, T3 and brightness 2 in bits 4-5.
    expect(await sendAndReceive(page, form)).toEqual([0x85, 0x25, ...ascii('CAM 1'), ...zeros(11)])

    // The address field stops at 126, and the text is cut to 16 bytes.
    await form.fillNumber('Address', 300)
    await form.row('Tally 1').getByRole('switch').click()
    await form.fillText('Display Data', 'ABCDEFGHIJKLMNOPQRS')
    expect(await sendAndReceive(page, form)).toEqual([0x80 + 126, 0x24, ...ascii('ABCDEFGHIJKLMNOP')])
  })

  it('"Strict" refuses a non-ASCII text and, cleared, lets its UTF-8 bytes through', async () => {
    const { page, form } = await openForm('V3.1')
    await form.fillIp('127.0.0.1')
    await form.fillNumber('Port', display.port)
    await form.fillText('Display Data', 'Café')
    await form.send()
    await expect.poll(() => form.errors.allTextContents()).toEqual([
      '16 displayable ASCII characters in the range 20 hex to 7E hex. ',
    ])
    expect(posts).toEqual([])
    await shot(page, 'devbuild-umd-v3-strict')

    await form.form.getByRole('checkbox', { name: 'Strict' }).uncheck()
    await expect.poll(() => form.errors.count()).toBe(0)
    expect(await sendAndReceive(page, form)).toEqual([0x81, 0x00, ...ascii('Café'), ...zeros(11)])
    // The page reports its requests a little after they went out.
    await expect.poll(() => posts).toEqual(['/tslumd/v3'])
  })
})

describe('UMD 5.0 form', () => {
  it('sends the stream form of a packet with two displays, 0xFE doubled', async () => {
    const { page, form } = await openForm('V5.0')
    await form.fillIp('127.0.0.1')
    await form.fillNumber('Port', display.port)
    // Screen 254 puts a 0xFE in the packet, which the stream form doubles.
    await form.fillNumber('Screen', 254)
    await form.fillNumber('Index', 1, form.activeDisplay)
    await form.chooseTally('RH Tally', 'Red')
    await form.chooseTally('TXT Tally', 'Yellow')
    await form.chooseTally('LH Tally', 'Green')
    await form.brightnessToTop()
    await form.fillText('Text', 'CAM1', form.activeDisplay)

    // A new display is shown at once; its slider is never moved.
    await form.addDisplay()
    await expect.poll(() => form.displayTabs.allTextContents()).toEqual(['Display 1', 'Display 0'])
    await form.fillNumber('Index', 2, form.activeDisplay)
    await form.fillText('Text', 'B', form.activeDisplay)
    await expect.poll(() => form.displayTabs.allTextContents()).toEqual(['Display 1', 'Display 2'])
    await shot(page, 'devbuild-umd-v5-filled')

    const packet = [
      0x15, 0x00, // PBC: the 21 bytes after these two
      0x00, 0x00, // VER, FLAGS
      0xfe, 0x00, // SCREEN 254
      // Display 1: RH red (1), TXT yellow (3 << 2), LH green (2 << 4), brightness 3 << 6.
      0x01, 0x00, 0xed, 0x00, 0x04, 0x00, ...ascii('CAM1'),
      // Display 2: no brightness posted, all tallies off.
      0x02, 0x00, 0x00, 0x00, 0x01, 0x00, ...ascii('B'),
    ]
    const stream = [0xfe, 0x02, ...packet.flatMap((b) => (b === 0xfe ? [0xfe, 0xfe] : [b]))]
    expect(await sendAndReceive(page, form)).toEqual(stream)

    // Closing the first display leaves the second alone in the packet, and the
    // last display cannot be closed.
    await form.fillNumber('Screen', 0)
    await form.displayTabs.filter({ hasText: 'Display 1' }).locator('.ant-tabs-tab-remove').click()
    await expect.poll(() => form.displayTabs.allTextContents()).toEqual(['Display 2'])
    expect(await form.displayTabs.locator('.ant-tabs-tab-remove').count()).toBe(0)
    expect(await sendAndReceive(page, form)).toEqual([
      0xfe, 0x02, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, ...ascii('B'),
    ])
  })
})

describe('UMD 5.0 form, plain packet', () => {
  it('sends the plain packet when the stream switch is off, and the stream form again when on', async () => {
    const { page, form } = await openForm('V5.0')
    await form.fillIp('127.0.0.1')
    await form.fillNumber('Port', display.port)
    await form.fillNumber('Screen', 254)
    await form.fillNumber('Index', 1, form.activeDisplay)
    await form.chooseTally('RH Tally', 'Red')
    await form.fillText('Text', 'CAM1', form.activeDisplay)
    // The stream form is the default.
    expect(await form.streamSwitch.getAttribute('aria-checked')).toBe('true')
    await form.streamSwitch.click()
    expect(await form.streamSwitch.getAttribute('aria-checked')).toBe('false')
    await shot(page, 'devbuild-umd-v5-plain')

    // TSL 5.0 over UDP: the packet as it is, no 0xFE 0x02 before it and no
    // 0xFE doubled (the screen's 0xFE stays single).
    const packet = [
      0x0e, 0x00, // PBC: the 14 bytes after these two
      0x00, 0x00, // VER, FLAGS
      0xfe, 0x00, // SCREEN 254
      0x01, 0x00, 0x01, 0x00, 0x04, 0x00, ...ascii('CAM1'), // INDEX 1, CONTROL RH red, LENGTH 4, TEXT
    ]
    expect(await sendAndReceive(page, form)).toEqual(packet)

    await form.streamSwitch.click()
    expect(await sendAndReceive(page, form)).toEqual([
      0xfe, 0x02, ...packet.flatMap((b) => (b === 0xfe ? [0xfe, 0xfe] : [b])),
    ])
  })
})

describe('refused forms send nothing', () => {
  it.each([
    {
      name: 'a three-part address',
      tab: 'V5.0' as const,
      ip: '192.168.1',
      text: 'CAM1',
      message: 'invalid ip',
    },
    {
      name: 'an empty address',
      tab: 'V3.1' as const,
      ip: '',
      text: 'CAM1',
      message: 'Please input ip',
    },
    {
      // The server refuses leading zeros; the page says so before posting.
      name: 'an address with leading zeros',
      tab: 'V3.1' as const,
      ip: '192.168.001.020',
      text: 'CAM1',
      message: 'invalid ip',
    },
    {
      name: 'a tab in a 5.0 display text',
      tab: 'V5.0' as const,
      ip: '127.0.0.1',
      text: 'CAM\t1',
      message: '16 displayable ASCII characters in the range 20 hex to 7E hex. ',
    },
  ])('$name', async ({ tab, ip, text, message }) => {
    const { page, form } = await openForm(tab)
    if (ip) await form.fillIp(ip)
    await form.fillNumber('Port', display.port)
    const textLabel = tab === 'V5.0' ? 'Text' : 'Display Data'
    await form.fillText(textLabel, text, tab === 'V5.0' ? form.activeDisplay : undefined)
    const seen = display.got.length
    await form.send()
    await expect.poll(() => form.errors.allTextContents()).toEqual([message])
    await shot(page, `devbuild-umd-refused-${tab}-${message.slice(0, 10).replace(/\W+/g, '_')}`)

    // Put the field right and send: the first datagram to arrive is that one,
    // so the refused press posted nothing before it.
    if (ip !== '127.0.0.1') await form.fillIp('127.0.0.1')
    else await form.fillText(textLabel, 'CAM1', form.activeDisplay)
    await form.send()
    const got = await display.next(seen)
    expect(Buffer.from(got.bytes).includes('CAM1')).toBe(true)
    await expect.poll(() => posts).toEqual([tab === 'V5.0' ? '/tslumd/v5' : '/tslumd/v3'])
  })
})

describe('an emptied number field', () => {
  it.each([
    { tab: 'V5.0' as const, label: 'Port', inDisplay: false },
    { tab: 'V5.0' as const, label: 'Index', inDisplay: true },
    { tab: 'V3.1' as const, label: 'Address', inDisplay: false },
  ])('$tab $label is refused with its message and posts nothing', async ({ tab, label, inDisplay }) => {
    const { page, form } = await openForm(tab)
    await form.fillIp('127.0.0.1')
    await form.fillNumber('Port', display.port)
    const textLabel = tab === 'V5.0' ? 'Text' : 'Display Data'
    await form.fillText(textLabel, 'CAM1', tab === 'V5.0' ? form.activeDisplay : undefined)
    const scope = inDisplay ? form.activeDisplay : undefined
    await form.emptyNumber(label, scope)
    const seen = display.got.length
    await form.send()
    await expect.poll(() => form.errors.allTextContents()).toEqual(['Please input a number'])
    await shot(page, `devbuild-umd-empty-${tab}-${label}`)

    // A number again, then the first datagram to arrive is that send's.
    if (label === 'Port') await form.fillNumber('Port', display.port)
    else await form.fillNumber(label, 3, scope)
    await expect.poll(() => form.errors.count()).toBe(0)
    await form.send()
    const got = await display.next(seen)
    expect(Buffer.from(got.bytes).includes('CAM1')).toBe(true)
    await expect.poll(() => posts).toEqual([tab === 'V5.0' ? '/tslumd/v5' : '/tslumd/v3'])
  })
})

describe('a send that fails', () => {
  it('shows the server\'s error and no "ok"', async () => {
    const { page, form } = await openForm('V3.1')
    // The test's network has loopback only: nothing routes to 10.9.9.9.
    await form.fillIp('10.9.9.9')
    await form.fillNumber('Port', display.port)
    await form.send()
    await page.locator('.ant-message .notify-row', { hasText: 'Network is unreachable (10.9.9.9:' }).waitFor()
    expect(await page.locator('.ant-message .notify-row', { hasText: /^ok$/ }).count()).toBe(0)
    await shot(page, 'devbuild-umd-send-failed')
  })
})
