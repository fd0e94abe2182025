// The Remote page of a code 139 monitor: network and serial settings go in the
// "port" write, tally and UMD label in "umd", UMD position and GPI functions
// in "gpi"; each checked byte for byte and against what the monitor reports.
import { describe, expect, it } from 'vitest'
import { CMD, runPageCases, showPage, type PageCase } from '../code_138/session'
import { ascii, DEVICE, GATEWAY, IP, MAC, MASK, RSID, SERIAL, umdText } from './device'

const NEW_IP = [192, 168, 1, 10]
const NEW_MAC = [0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f]
/** DHCP on (bit 7), RS Type TSL V5.0 (bits 5-6), Baud Rate 38400 (bits 2-3). */
const FLAGS = 0x80 | (2 << 5) | (1 << 2)

const CASES: PageCase[] = [
  {
    name: 'Remote page: address, serial port and serial number go in the whole "port" write',
    page: 'Remote',
    steps: [
      {
        name: 'DHCP on (bit 7)',
        act: (p) => p.switchOf('DHCP').click(),
        cmd: 'port',
        data: [0x80, RSID, ...IP, ...MASK, ...GATEWAY, ...MAC, ...SERIAL],
        shown: (p) => p.isOn('DHCP'),
        shows: true,
      },
      {
        name: 'Serial No confirmed unchanged is still sent',
        act: async (p) => p.enterText('Serial No', await p.text('Serial No')),
        cmd: 'port',
        data: [0x80, RSID, ...IP, ...MASK, ...GATEWAY, ...MAC, ...SERIAL],
      },
      {
        name: 'RS Type TSL V5.0 (bits 5-6)',
        act: (p) => p.choose('RS Type', 'TSL V5.0'),
        cmd: 'port',
        data: [0xc0, RSID, ...IP, ...MASK, ...GATEWAY, ...MAC, ...SERIAL],
        shown: (p) => p.chosen('RS Type'),
        shows: 'TSL V5.0',
      },
      {
        // Written and read at the same bits, so the choice survives the round trip.
        name: 'Baud Rate 38400 (bits 2-3)',
        act: (p) => p.choose('Baud Rate', '38400'),
        cmd: 'port',
        data: [FLAGS, RSID, ...IP, ...MASK, ...GATEWAY, ...MAC, ...SERIAL],
        shown: (p) => p.chosen('Baud Rate'),
        shows: '38400',
      },
      {
        name: 'RS ID typed 126, its largest',
        act: (p) => p.enterNumber('RS ID', 126),
        cmd: 'port',
        data: [FLAGS, 126, ...IP, ...MASK, ...GATEWAY, ...MAC, ...SERIAL],
        shown: (p) => p.number('RS ID'),
        shows: '126',
      },
      {
        name: 'IP Address 192.168.1.10 typed into its four boxes',
        act: (p) => p.enterAddress('IP Address', NEW_IP.map(String)),
        cmd: 'port',
        data: [FLAGS, 126, ...NEW_IP, ...MASK, ...GATEWAY, ...MAC, ...SERIAL],
        shown: (p) => p.address('IP Address'),
        shows: ['192', '168', '1', '10'],
      },
      {
        name: 'SubMask 255.255.0.0',
        act: (p) => p.enterAddress('SubMask', ['255', '255', '0', '0']),
        cmd: 'port',
        data: [FLAGS, 126, ...NEW_IP, 255, 255, 0, 0, ...GATEWAY, ...MAC, ...SERIAL],
        shown: (p) => p.address('SubMask'),
        shows: ['255', '255', '0', '0'],
      },
      {
        name: 'MAC 0A-1B-2C-3D-4E-5F typed into its six boxes',
        act: (p) => p.enterAddress('MAC', ['0a', '1b', '2c', '3d', '4e', '5f']),
        cmd: 'port',
        data: [FLAGS, 126, ...NEW_IP, 255, 255, 0, 0, ...GATEWAY, ...NEW_MAC, ...SERIAL],
        shown: (p) => p.address('MAC'),
        shows: ['0A', '1B', '2C', '3D', '4E', '5F'],
      },
      {
        // Not straight after the confirm above: a text box opened again within
        // a fifth of a second of a confirm closes on its own (see the test below).
        // Always 20 values, the length the monitor reports: a shorter one is padded with zeros.
        name: 'Serial No SN-42 is padded to 20 values',
        act: (p) => p.enterText('Serial No', 'SN-42'),
        cmd: 'port',
        data: [FLAGS, 126, ...NEW_IP, 255, 255, 0, 0, ...GATEWAY, ...NEW_MAC, ...ascii('SN-42'), ...new Array(15).fill(0)],
        shown: async (p) => (await p.text('Serial No')).replace(/\0+$/, ''),
        shows: 'SN-42',
      },
    ],
  },
  {
    name: 'Remote page: tally and UMD label in "umd", UMD position and GPI functions in "gpi"',
    page: 'Remote',
    steps: [
      {
        // "UMD 1" is on and white on a fresh monitor: byte 0 holds 0x08 besides the tally.
        name: 'Tally chip Yellow (bits 4-5) sends no UMD\'s label (flag 15)',
        act: (p) => p.chip('Tally', 3).click(),
        cmd: 'umd',
        data: [(3 << 4) | 0x08, ...umdText(''), 0, 0xf0],
        shown: (p) => p.chosenChip('Tally'),
        shows: 3,
      },
      {
        name: 'UMD label text confirmed with Enter belongs to UMD 1 (flag 0)',
        act: async (p) => {
          await p.umdText().fill('CAM 7')
          await p.umdText().press('Enter')
        },
        cmd: 'umd',
        data: [0x38, ...umdText('CAM 7'), 0, 0x00],
      },
      {
        name: 'UMD Color chip Cyan carries the label again with flag 15',
        act: (p) => p.chip('UMD Color', 5, p.activeUmd).click(),
        cmd: 'umd',
        data: [0x38 | 5, ...umdText('CAM 7'), 0, 0xf0],
        shown: (p) => p.chosenChip('UMD Color', p.activeUmd),
        shows: 5,
      },
      {
        name: 'UMD switched off (bit 3)',
        act: (p) => p.switchOf('UMD', p.activeUmd).click(),
        cmd: 'umd',
        data: [0x30 | 5, ...umdText('CAM 7'), 0, 0xf0],
        shown: (p) => p.isOn('UMD', p.activeUmd),
        shows: false,
      },
      {
        name: 'UMD H Pos typed 10 (first "gpi" value)',
        act: (p) => p.enterNumber('UMD H Pos', 10),
        cmd: 'gpi',
        data: [10, 85, 0, 0, 0, 0, 0, 0, 0, 0],
        shown: (p) => p.number('UMD H Pos'),
        shows: '10',
      },
      {
        name: 'GPI3 drop-down Tally Red (28) keeps the UMD position',
        act: (p) => p.select('GPI3', 'Tally Red'),
        cmd: 'gpi',
        data: [10, 85, 0, 0, 28, 0, 0, 0, 0, 0],
        shown: (p) => p.selected('GPI3'),
        shows: 'Tally Red',
      },
      {
        name: 'GPI1 drop-down "16:9 Marker" (5)',
        act: (p) => p.select('GPI1', '16:9 Marker'),
        cmd: 'gpi',
        data: [10, 85, 5, 0, 28, 0, 0, 0, 0, 0],
        shown: (p) => p.selected('GPI1'),
        shows: '16:9 Marker',
        then: async (p) => {
          for (const locked of ['GPI7', 'GPI8']) {
            expect(await p.row(locked).locator('.ant-select-disabled').count(), locked).toBe(1)
            expect(await p.selected(locked), locked).toBe('Sigle')
          }
        },
      },
    ],
  },
]

const env = runPageCases(DEVICE, CASES)

describe('text box of the Remote page', () => {
  // The confirm's blur arms a grace timer; it must not end the next edit.
  it('opened again right after a confirm stays open for typing', async () => {
    const { s } = env
    await showPage(s, 'Remote')
    const editing = s.panel.row('Serial No').locator('input.x-input__box:not(.x-input__box--rest)')
    await s.panel.enterText('Serial No', 'SN-1')
    await s.panel.row('Serial No').locator('.x-input__box--rest').click()
    await s.page.waitForTimeout(400)
    expect(await editing.count()).toBe(1)
  })
})

describe('serial number of the Remote page', () => {
  // The monitor keeps its serial number as 20 bytes, a short one padded with NULs.
  it('shows a short number without its padding, and text typed after it reaches the monitor', async () => {
    await env.restart()
    const { s } = env
    await showPage(s, 'Remote')
    const before = env.sim.mark()
    await s.panel.enterText('Serial No', 'SN-42')
    await env.sim.waitFor((r) => r.cmd === CMD.port, 10_000, before)
    const written = env.sim.mark()
    // The monitor's own report of the new number reaches the page.
    const replies = s.readReplies()
    await env.sim.waitFor((r) => r.cmd === CMD.read, 15_000, written)
    await expect.poll(() => s.readReplies(), { timeout: 15_000 }).toBeGreaterThan(replies)
    expect(await s.panel.text('Serial No')).toBe('SN-42')

    const mark = env.sim.mark()
    await s.panel.row('Serial No').locator('.x-input__box--rest').click()
    const box = s.panel.row('Serial No').locator('input.x-input__box:not(.x-input__box--rest)')
    await box.press('End')
    await box.type('7')
    await box.press('Enter')
    const port = await env.sim.waitFor((r) => r.cmd === CMD.port, 10_000, mark)
    expect(port.data.slice(20, 40)).toEqual([...ascii('SN-427'), ...new Array(14).fill(0)])
    await expect.poll(() => s.panel.text('Serial No'), { timeout: 10_000 }).toBe('SN-427')
  })
})
