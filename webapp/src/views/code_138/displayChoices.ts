// What the Display page of device code 138 offers, by window layout
// (`DisplayMode`): 0 one picture, 1 left/right, 2 top/bottom, 3 picture in
// picture, 4 four pictures.

import type { SelectOption } from '@/plugins/sopt'
import type { Settings } from '@/devices/codec'

/** The regions each layout lets the operator pick, in the order shown. */
const REGIONS: Record<number, SelectOption[]> = {
  0: [{ label: 'Full', value: 0 }],
  1: [
    { label: 'Left Side', value: 0 },
    { label: 'Right Side', value: 1 },
    { label: 'Full', value: 2 },
  ],
  2: [
    { label: 'Top Side', value: 0 },
    { label: 'Bottom Side', value: 1 },
    { label: 'Full', value: 2 },
  ],
  3: [
    { label: 'Main', value: 0 },
    { label: 'Sub', value: 1 },
    { label: 'Full', value: 2 },
  ],
  // The device numbers the inner and outer parts of windows 2 and 3 crosswise.
  4: [
    { label: '1 In', value: 0 },
    { label: '1 Out', value: 1 },
    { label: '2 In', value: 4 },
    { label: '2 Out', value: 5 },
    { label: '3 In', value: 2 },
    { label: '3 Out', value: 3 },
    { label: '4 In', value: 6 },
    { label: '4 Out', value: 7 },
    { label: 'Full', value: 8 },
  ],
}

export function regionOptions(mode: unknown): SelectOption[] {
  return typeof mode === 'number' ? (REGIONS[mode] ?? []) : []
}

export const WINDOW_INPUT_FIELDS = ['P1Input', 'P2Input', 'P3Input', 'P4Input'] as const
export type WindowInputField = (typeof WINDOW_INPUT_FIELDS)[number]

/** The window rows of each layout: row label and the field it binds. */
export const WINDOW_ROWS: Record<number, [string, WindowInputField][]> = {
  1: [
    ['Left Input', 'P1Input'],
    ['Right Input', 'P2Input'],
  ],
  2: [
    ['Top Input', 'P1Input'],
    ['Bottom Input', 'P2Input'],
  ],
  3: [
    ['Main Input', 'P1Input'],
    ['Sub Input', 'P2Input'],
  ],
  4: [
    ['1P Input', 'P1Input'],
    ['2P Input', 'P2Input'],
    ['3P Input', 'P3Input'],
    ['4P Input', 'P4Input'],
  ],
}

const WINDOW_INPUTS = ['SDI1', 'SDI2', 'DP', 'HDMI', 'DVI']
const SDI1 = 0
const SDI2 = 1

/**
 * The inputs offered to every window of the record's layout. The device
 * cannot show both SDI inputs at once, so while a window of the layout uses
 * one of them the other is not offered (SDI1 is looked for first).
 */
export function windowInputs(sett: Settings): (string | number)[] {
  const rows = WINDOW_ROWS[sett.DisplayMode as number] ?? []
  const used = rows.map(([, field]) => sett[field])
  const list: (string | number)[] = [...WINDOW_INPUTS]
  if (used.includes(SDI1)) list[SDI2] = -1
  else if (used.includes(SDI2)) list[SDI1] = -1
  return list
}
