// The Picture, Marker and Function pages of a code 139 monitor: each kind of
// control, the whole arrays the monitor receives (two-byte numbers low byte
// first), and what the pages show once the monitor has reported them back.
import { runPageCases, type PageCase } from '../code_138/session'
import { DEVICE, GAINS, MV_SOURCES, OFFSETS, USER_MARKERS } from './device'

/** Frame line width 1, colours 0, PeakingLevel 50, ExposureLevel 80, Zoom 10: the "frame" tail of a fresh monitor. */
const FRAME_TAIL = [1 << 5, 0, 0, 50, 80, 10]

const CASES: PageCase[] = [
  {
    name: 'Picture page: input, colour management and levels',
    page: 'Picture',
    steps: [
      {
        name: 'InputSelect drop-down 4K2K SFP keeps the multiview sources',
        act: (p) => p.select('InputSelect', '4K2K SFP'),
        cmd: 'source',
        data: [14, ...MV_SOURCES],
        shown: (p) => p.selected('InputSelect'),
        shows: '4K2K SFP',
      },
      {
        name: 'Image Division SQ (bits 6-7)',
        act: (p) => p.choose('Image Division', 'SQ'),
        cmd: 'source',
        data: [(2 << 6) | 14, ...MV_SOURCES],
        shown: (p) => p.chosen('Image Division'),
        shows: 'SQ',
      },
      {
        name: 'VPID/HDMI Auto on: the 12-value "display" write with gains and offsets',
        act: (p) => p.switchOf('VPID/HDMI Auto').click(),
        cmd: 'display',
        data: [0x80, 0, 0, ...GAINS, ...OFFSETS],
        shown: (p) => p.isOn('VPID/HDMI Auto'),
        shows: true,
      },
      {
        name: 'Color Space BT.2020 (bits 2-4)',
        act: (p) => p.choose('Color Space', 'BT.2020'),
        cmd: 'display',
        data: [0x80 | (5 << 2), 0, 0, ...GAINS, ...OFFSETS],
        shown: (p) => p.chosen('Color Space'),
        shows: 'BT.2020',
      },
      {
        name: 'Def. Log drop-down JLogTo709HLG (bits 3-7 of the third value)',
        act: (p) => p.select('Def. Log', 'JLogTo709HLG'),
        cmd: 'display',
        data: [0x94, 0, 13 << 3, ...GAINS, ...OFFSETS],
        shown: (p) => p.selected('Def. Log'),
        shows: 'JLogTo709HLG',
      },
      {
        name: 'Red Offset typed 300 goes low byte first: 44, 1',
        act: (p) => p.enterNumber('Red Offset', 300),
        cmd: 'display',
        data: [0x94, 0, 13 << 3, ...GAINS, 44, 1, 0, 1, 0, 1],
        shown: (p) => p.number('Red Offset'),
        shows: '300',
      },
      {
        name: 'Blue Gain dragged ten steps up its 0-255 slider',
        act: (p) => p.dragSlider('Blue Gain', 10, 255),
        cmd: 'display',
        data: [0x94, 0, 13 << 3, 128, 128, 138, 44, 1, 0, 1, 0, 1],
        shown: (p) => p.number('Blue Gain'),
        shows: '138',
      },
      {
        name: 'Color Temp drop-down DCI',
        act: (p) => p.select('Color Temp', 'DCI'),
        cmd: 'picture',
        data: [50, 50, 50, 50, 50, 80, 3],
        shown: (p) => p.selected('Color Temp'),
        shows: 'DCI',
      },
      {
        name: 'ColorTemp.Copy on (bit 4 beside the colour temperature)',
        act: (p) => p.switchOf('ColorTemp.Copy').click(),
        cmd: 'picture',
        data: [50, 50, 50, 50, 50, 80, 0x10 | 3],
        shown: (p) => p.isOn('ColorTemp.Copy'),
        shows: true,
      },
      {
        name: 'Tint typed 100',
        act: (p) => p.enterNumber('Tint', 100),
        cmd: 'picture',
        data: [50, 50, 50, 100, 50, 80, 0x13],
        shown: (p) => p.number('Tint'),
        shows: '100',
      },
    ],
  },
  {
    name: 'Marker page: markers in "marker", user marker lines in "frame"',
    page: 'Marker',
    steps: [
      {
        name: 'Center Marker on (bit 3)',
        act: (p) => p.switchOf('Center Marker').click(),
        cmd: 'marker',
        data: [0x08, 0, 2],
        shown: (p) => p.isOn('Center Marker'),
        shows: true,
      },
      {
        name: 'Center Marker Size Large (bits 6-7)',
        act: (p) => p.choose('Center Marker Size', 'Large'),
        cmd: 'marker',
        data: [0x88, 0, 2],
        shown: (p) => p.chosen('Center Marker Size'),
        shows: 'Large',
      },
      {
        // Red first on this device: Black is the fifth chip.
        name: 'Marker Color chip Black (bits 0-2)',
        act: (p) => p.chip('Marker Color', 4).click(),
        cmd: 'marker',
        data: [0x8c, 0, 2],
        shown: (p) => p.chosenChip('Marker Color'),
        shows: 4,
      },
      {
        name: 'Aspect Marker User (high nibble)',
        act: (p) => p.choose('Aspect Marker', 'User'),
        cmd: 'marker',
        data: [0x8c, 10 << 4, 2],
        shown: (p) => p.chosen('Aspect Marker'),
        shows: 'User',
      },
      {
        name: 'Safety Marker 80% (low bits)',
        act: (p) => p.choose('Safety Marker', '80%'),
        cmd: 'marker',
        data: [0x8c, 0xa6, 2],
        shown: (p) => p.chosen('Safety Marker'),
        shows: '80%',
      },
      {
        name: 'Aspect Mat 7 beside Thickness 2',
        act: (p) => p.choose('Aspect  Mat', '7'),
        cmd: 'marker',
        data: [0x8c, 0xa6, 0x72],
        shown: (p) => p.chosen('Aspect  Mat'),
        shows: '7',
      },
      {
        name: 'Thickness typed 15',
        act: (p) => p.enterNumber('Thickness', 15),
        cmd: 'marker',
        data: [0x8c, 0xa6, 0x7f],
        shown: (p) => p.number('Thickness'),
        shows: '15',
      },
      {
        name: 'User MarkerV2 typed 2000 changes only its own two values',
        act: (p) => p.enterNumber('User MarkerV2', 2000),
        cmd: 'frame',
        data: [...USER_MARKERS.slice(0, 6), 0xd0, 0x07, ...FRAME_TAIL],
        shown: (p) => p.number('User MarkerV2'),
        shows: '2000',
      },
      {
        name: 'User MarkerH1 typed 3840, its largest',
        act: (p) => p.enterNumber('User MarkerH1', 3840),
        cmd: 'frame',
        data: [0x00, 0x0f, ...USER_MARKERS.slice(2, 6), 0xd0, 0x07, ...FRAME_TAIL],
        shown: async (p) => [await p.number('User MarkerH1'), await p.number('User MarkerH2')],
        shows: ['3840', '2880'],
      },
    ],
  },
  {
    name: 'Function page: multiview in "source", frame lines and zoom in "frame", the rest in "funcs"',
    page: 'Function',
    steps: [
      {
        name: 'MV Mode Quad (bit 5)',
        act: (p) => p.choose('MV Mode', 'Quad'),
        cmd: 'source',
        data: [0x20, ...MV_SOURCES],
      },
      {
        name: 'MV3 Source HDMI (low nibble of the third value)',
        act: (p) => p.choose('MV3 Source', 'HDMI'),
        cmd: 'source',
        data: [0x20, 0x10, 0x35],
        shown: (p) => p.chosen('MV3 Source'),
        shows: 'HDMI',
      },
      {
        name: 'MV Mode Off leaves the window sources editable',
        act: (p) => p.choose('MV Mode', 'Off'),
        cmd: 'source',
        data: [0, 0x10, 0x35],
      },
      {
        name: 'MV4 Source SDI1 with MV Mode Off (high nibble)',
        act: (p) => p.choose('MV4 Source', 'SDI1'),
        cmd: 'source',
        data: [0, 0x10, 0x05],
        shown: async (p) => [await p.chosen('MV Mode'), await p.chosen('MV4 Source')],
        shows: ['Off', 'SDI1'],
      },
      {
        name: 'Frame Line Width 14 (bits 5-7)',
        act: (p) => p.choose('Frame Line Width', '14'),
        cmd: 'frame',
        data: [...USER_MARKERS, 7 << 5, 0, 0, 50, 80, 10],
        shown: (p) => p.chosen('Frame Line Width'),
        shows: '14',
      },
      {
        // In English all four rows read the same; the second is window 2.
        name: 'MV Frame Line Color of window 2 chip Blue (bits 2-4)',
        act: (p) => p.row('MV Frame Line Color').nth(1).locator('.ant-segmented-item').nth(3).click(),
        cmd: 'frame',
        data: [...USER_MARKERS, 7 << 5, 3 << 2, 0, 50, 80, 10],
        shown: (p) =>
          p
            .row('MV Frame Line Color')
            .locator('.ant-segmented-item-selected')
            .evaluateAll((chosen) => chosen.map((c) => [...(c.parentElement?.children ?? [])].indexOf(c))),
        shows: [0, 3, 0, 0],
      },
      {
        name: 'Scan Zoom (bits 4-5)',
        act: (p) => p.choose('Scan', 'Zoom'),
        cmd: 'funcs',
        data: [0x20, 0, 0, 0, 0],
        shown: (p) => p.chosen('Scan'),
        shows: 'Zoom',
      },
      {
        name: 'Aspect 256:135 (low nibble)',
        act: (p) => p.choose('Aspect', '256:135'),
        cmd: 'funcs',
        data: [0x28, 0, 0, 0, 0],
        shown: (p) => p.chosen('Aspect'),
        shows: '256:135',
      },
      {
        name: 'Overscan on (bit 5 of the last value)',
        act: (p) => p.switchOf('Overscan').click(),
        cmd: 'funcs',
        data: [0x28, 0, 0, 0, 0x20],
        shown: (p) => p.isOn('Overscan'),
        shows: true,
      },
      {
        name: 'H/V Delay H/V (bits 0-1 of the third value)',
        act: (p) => p.choose('H/V Delay', 'H/V'),
        cmd: 'funcs',
        data: [0x28, 0, 3, 0, 0x20],
        shown: (p) => p.chosen('H/V Delay'),
        shows: 'H/V',
      },
      {
        name: 'CheckField chip Mono (bits 2-4)',
        act: (p) => p.chip('CheckField', 4).click(),
        cmd: 'funcs',
        data: [0x28, 4 << 2, 3, 0, 0x20],
        shown: (p) => p.chosenChip('CheckField'),
        shows: 4,
      },
      {
        name: 'Zoom typed 26 becomes 30 and goes in "frame"',
        act: (p) => p.enterNumber('Zoom', 26),
        cmd: 'frame',
        data: [...USER_MARKERS, 7 << 5, 3 << 2, 0, 50, 80, 30],
        shown: (p) => p.number('Zoom'),
        shows: '30',
      },
      {
        name: 'Freeze on (bit 7)',
        act: (p) => p.switchOf('Freeze').click(),
        cmd: 'funcs',
        data: [0xa8, 4 << 2, 3, 0, 0x20],
        shown: (p) => p.isOn('Freeze'),
        shows: true,
      },
    ],
  },
]

runPageCases(DEVICE, CASES)
