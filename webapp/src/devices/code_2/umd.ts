// The 19-value "umd" write: tally, the enable bit and colour of UMD 1 to 4,
// the 16 label bytes, and which UMD the label belongs to.

import { bits, bytes } from './fields'

/** `UMDFlag` of a write whose label bytes belong to no particular UMD. */
export const UMD_FLAG_NONE = 15

export const UMD_WRITE = {
  length: 19,
  layout: [
    bits(0, 'Tally', 4, 5),
    bits(0, ['UMDEN', 'UMD 1'], 3),
    bits(0, ['UMDColor', 'UMD 1'], 0, 2),
    bytes(1, 'UMDData', 16),
    bits(17, ['UMDEN', 'UMD 3'], 7),
    bits(17, ['UMDColor', 'UMD 3'], 4, 6),
    bits(17, ['UMDEN', 'UMD 2'], 3),
    bits(17, ['UMDColor', 'UMD 2'], 0, 2),
    bits(18, 'UMDFlag', 4, 7),
    bits(18, ['UMDEN', 'UMD 4'], 3),
    bits(18, ['UMDColor', 'UMD 4'], 0, 2),
  ],
}

/** The enable bits and colours of UMD 2 to 4 as the reply carries them, from `index` on. */
export function umdReplyBytes(index: number) {
  return [
    bits(index, ['UMDEN', 'UMD 3'], 7),
    bits(index, ['UMDColor', 'UMD 3'], 4, 6),
    bits(index, ['UMDEN', 'UMD 2'], 3),
    bits(index, ['UMDColor', 'UMD 2'], 0, 2),
    bits(index + 1, ['UMDEN', 'UMD 4'], 3),
    bits(index + 1, ['UMDColor', 'UMD 4'], 0, 2),
  ]
}

/** A new `UMDData`: 16 zero bytes. */
export function emptyUMDData(): number[] {
  return new Array<number>(16).fill(0)
}
