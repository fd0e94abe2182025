// The functions a general-purpose input (GPI) of device code 139 can take,
// by value. "16:9 Marker" and the like are a plain aspect and the translated word.

import { tr, type Label } from './labels'

export const GPI_INPUTS = 8

const marker = (aspect: string) => tr('Marker', { prefix: `${aspect} ` })

export const GPI_FUNCTIONS: Label[] = [
  tr('Sigle'), '2SI', 'SQUARE', 'HDMI', tr('Center Marker'),
  marker('16:9'), marker('1.85:1'), marker('2.35:1'), marker('4:3'), marker('3:2'), marker('2.0X'), marker('2.0X MAG'),
  tr('Grid'), 'SA 95%', 'SA 93%', 'SA 90%', 'SA 88%', 'SA 85%', 'SA 80%',
  tr('Pixel To Pixel'), tr('Blue'), tr('H/V Delay'), tr('Peaking'), tr('FalseColor'), tr('Exposure'), tr('Mute'),
  tr('Level Meter'), tr('Audio Vector'), tr('Tally Red'), tr('Tally Green'), tr('Power'), tr('Gnd'),
]

/** GPI7 and GPI8 (positions 6 and 7) are shown but not operable. */
export function isGpiLocked(input: number): boolean {
  return input >= 6
}
