// The Picture, Function and Display pages of a code 138 monitor: every kind of
// control on each, the whole arrays the monitor receives, and what the pages
// show once the monitor has reported the values back.
import { expect } from 'vitest'
import { runPageCases, type PageCase } from './session'

/*
 * A freshly powered simulated monitor holds Brightness, Contrast and
 * Saturation 50, Sharpness 2, BackLight 80 and colortemp 2 ("6500K");
 * everything else is 0 (one picture, every window on SDI1).
 */
const CASES: PageCase[] = [
  {
    name: 'Picture page: levels go in "picture", colour settings in "display"',
    page: 'Picture',
    steps: [
      {
        name: 'Brightness dragged ten steps up',
        act: (p) => p.dragSlider('Brightness', 10),
        cmd: 'picture',
        data: [60, 50, 50, 2, 80, 2],
        shown: (p) => p.number('Brightness'),
        shows: '60',
      },
      {
        name: 'Sharpness typed beyond its range stops at 4',
        act: (p) => p.enterNumber('Sharpness', 9),
        cmd: 'picture',
        data: [60, 50, 50, 4, 80, 2],
        shown: (p) => p.number('Sharpness'),
        shows: '4',
      },
      {
        name: 'Color Space BT2020 (bits 0-2 of the fourth value)',
        act: (p) => p.choose('Color Space', 'BT2020'),
        cmd: 'display',
        data: [0, 0, 0, 2],
        shown: (p) => p.chosen('Color Space'),
        shows: 'BT2020',
      },
      {
        name: 'HDR AUTO (bits 3-4)',
        act: (p) => p.choose('HDR', 'AUTO'),
        cmd: 'display',
        data: [0, 0, 0, (1 << 3) | 2],
        shown: (p) => p.chosen('HDR'),
        shows: 'AUTO',
      },
      {
        name: 'Gamma DICOM (bits 5-7)',
        act: (p) => p.choose('Gamma', 'DICOM'),
        cmd: 'display',
        data: [0, 0, 0, (6 << 5) | (1 << 3) | 2],
        shown: (p) => p.chosen('Gamma'),
        shows: 'DICOM',
      },
      {
        // Values 0 and 1 are not offered, so the four choices write 2 to 5.
        name: 'Color Temp. User writes 5',
        act: (p) => p.choose('Color Temp.', 'User'),
        cmd: 'picture',
        data: [60, 50, 50, 4, 80, 5],
        shown: (p) => p.chosen('Color Temp.'),
        shows: 'User',
      },
    ],
  },
  {
    name: 'Function page: every row packs into the two "funcs" values',
    page: 'Function',
    steps: [
      {
        name: 'Pixel To Pixel on (bit 5)',
        act: (p) => p.switchOf('Pixel To Pixel').click(),
        cmd: 'funcs',
        data: [0x20, 0],
        shown: (p) => p.isOn('Pixel To Pixel'),
        shows: true,
      },
      {
        name: 'Aspect 4:3 (bits 3-4)',
        act: (p) => p.choose('Aspect', '4:3'),
        cmd: 'funcs',
        data: [0x20 | (2 << 3), 0],
        shown: (p) => p.chosen('Aspect'),
        shows: '4:3',
      },
      {
        name: 'Zoom X4 (bits 0-2)',
        act: (p) => p.choose('Zoom', 'X4'),
        cmd: 'funcs',
        data: [0x20 | (2 << 3) | 4, 0],
        shown: (p) => p.chosen('Zoom'),
        shows: 'X4',
      },
      {
        name: 'Check Field Blue (bits 2-4 of the second value)',
        act: (p) => p.choose('Check Field', 'Blue'),
        cmd: 'funcs',
        data: [0x34, 4 << 2],
        shown: (p) => p.chosen('Check Field'),
        shows: 'Blue',
      },
      {
        name: 'Freeze on (bit 7)',
        act: (p) => p.switchOf('Freeze').click(),
        cmd: 'funcs',
        data: [0x80 | 0x34, 4 << 2],
        shown: (p) => p.isOn('Freeze'),
        shows: true,
      },
    ],
  },
  {
    name: 'Display page, one picture: rotation and mirror go in "funcs", the input in "source"',
    page: 'Display',
    steps: [
      {
        name: 'Display Rotate 270 writes 3',
        act: (p) => p.choose('Display Rotate', '270'),
        cmd: 'funcs',
        data: [0, 3],
        shown: (p) => p.chosen('Display Rotate'),
        shows: '270',
      },
      {
        name: 'Display Mirror UD Mirror (bits 5-6)',
        act: (p) => p.choose('Display Mirror', 'UD Mirror'),
        cmd: 'funcs',
        data: [0, (2 << 5) | 3],
        shown: (p) => p.chosen('Display Mirror'),
        shows: 'UD Mirror',
      },
      {
        name: 'Source Input AUTO',
        act: (p) => p.choose('Source Input', 'AUTO'),
        cmd: 'source',
        data: [5],
        shown: (p) => p.chosen('Source Input'),
        shows: 'AUTO',
      },
      {
        name: 'DP MST on (bit 4)',
        act: (p) => p.switchOf('DP MST').click(),
        cmd: 'display',
        data: [0x10, 0, 0, 0],
        shown: (p) => p.isOn('DP MST'),
        shows: true,
      },
    ],
  },
  {
    name: 'Display page, four pictures: layout, region and window inputs go in "display"',
    page: 'Display',
    steps: [
      {
        // The region stays 0: a layout change keeps it.
        name: 'Display Mode 4P (bits 5-7)',
        act: (p) => p.choose('Display Mode', '4P'),
        cmd: 'display',
        data: [4 << 5, 0, 0, 0],
        shown: (p) => p.chosen('Display Mode'),
        shows: '4P',
        then: async (p) => {
          expect(await p.options('Select Region')).toEqual(
            ['1 In', '1 Out', '2 In', '2 Out', '3 In', '3 Out', '4 In', '4 Out', 'Full'],
          )
          await expect.poll(() => p.row('Display Rotate').count()).toBe(0)
        },
      },
      {
        // The device numbers the parts of windows 2 and 3 crosswise.
        name: 'Select Region "2 In" writes 4',
        act: (p) => p.choose('Select Region', '2 In'),
        cmd: 'display',
        data: [(4 << 5) | 4, 0, 0, 0],
        shown: (p) => p.chosen('Select Region'),
        shows: '2 In',
      },
      {
        name: '3P Input DVI (high nibble of the third value)',
        act: (p) => p.choose('3P Input', 'DVI'),
        cmd: 'display',
        data: [(4 << 5) | 4, 0, 4 << 4, 0],
        shown: (p) => p.chosen('3P Input'),
        shows: 'DVI',
      },
      {
        name: '2P Input HDMI (low nibble of the second value)',
        act: (p) => p.choose('2P Input', 'HDMI'),
        cmd: 'display',
        data: [(4 << 5) | 4, 3, 4 << 4, 0],
        shown: (p) => p.chosen('2P Input'),
        shows: 'HDMI',
      },
    ],
  },
  {
    name: 'Display page, two pictures: a window on one SDI input hides the other',
    page: 'Display',
    steps: [
      {
        name: 'Display Mode 2P LR with both windows on SDI1',
        act: (p) => p.choose('Display Mode', '2P LR'),
        cmd: 'display',
        data: [1 << 5, 0, 0, 0],
        then: async (p) => {
          expect(await p.options('Left Input')).toEqual(['SDI1', 'DP', 'HDMI', 'DVI'])
          expect(await p.options('Select Region')).toEqual(['Left Side', 'Right Side', 'Full'])
        },
      },
      {
        name: 'Right Input DP; the left window still holds SDI1',
        act: (p) => p.choose('Right Input', 'DP'),
        cmd: 'display',
        data: [1 << 5, 2, 0, 0],
        then: async (p) => expect(await p.options('Right Input')).toEqual(['SDI1', 'DP', 'HDMI', 'DVI']),
      },
      {
        name: 'Left Input HDMI frees both SDI inputs',
        act: (p) => p.choose('Left Input', 'HDMI'),
        cmd: 'display',
        data: [1 << 5, (3 << 4) | 2, 0, 0],
        then: async (p) => expect(await p.options('Right Input')).toEqual(['SDI1', 'SDI2', 'DP', 'HDMI', 'DVI']),
      },
      {
        name: 'Right Input SDI2 takes SDI1 away from both windows',
        act: (p) => p.choose('Right Input', 'SDI2'),
        cmd: 'display',
        data: [1 << 5, (3 << 4) | 1, 0, 0],
        shown: (p) => p.options('Left Input'),
        shows: ['SDI2', 'DP', 'HDMI', 'DVI'],
      },
      {
        name: 'Select Region Right Side',
        act: (p) => p.choose('Select Region', 'Right Side'),
        cmd: 'display',
        data: [(1 << 5) | 1, (3 << 4) | 1, 0, 0],
        shown: async (p) => [await p.chosen('Left Input'), await p.chosen('Right Input'), await p.chosen('Select Region')],
        shows: ['HDMI', 'SDI2', 'Right Side'],
      },
    ],
  },
]

runPageCases({ area: 'code_138', code: 138, id: 4, ip: '127.0.0.6' }, CASES)
