// Layouts that device codes 2, 6 and 135 share byte for byte: the picture
// levels and the marker settings, in the reply and in their writes.

import { bits, byte } from './fields'

/** Reply bytes 0 to 6. */
export const PICTURE_REPLY = [
  byte(0, 'Brightness'),
  byte(1, 'Contrast'),
  byte(2, 'Saturation'),
  byte(3, 'Tint'),
  byte(4, 'Sharpness'),
  byte(5, 'BackLight'),
  byte(6, 'ColorTemp'),
]

/** Reply bytes 8 to 10. */
export const MARKER_REPLY = [
  bits(8, 'CenterMarker', 3),
  bits(8, 'MarkerColor', 0, 2),
  bits(9, 'AspectMarker', 4, 7),
  bits(9, 'SafetyMarker', 0, 2),
  bits(10, 'AspectMat', 4, 7),
  bits(10, 'Thickness', 0, 3),
]

export const PICTURE_WRITE = { length: 7, layout: PICTURE_REPLY }

export const MARKER_WRITE = {
  length: 3,
  layout: [
    bits(0, 'CenterMarker', 3),
    bits(0, 'MarkerColor', 0, 2),
    bits(1, 'AspectMarker', 4, 7),
    bits(1, 'SafetyMarker', 0, 2),
    bits(2, 'AspectMat', 4, 7),
    bits(2, 'Thickness', 0, 3),
  ],
}
