// Option lists that the pages of device codes 2, 6 and 135 share. A label's
// position in its list is the value the device takes; -1 marks a position the
// device does not offer.

/** The picture levels, each a row and a field of the same name, 0 to 100. */
export const PICTURE_LEVELS = ['Brightness', 'Contrast', 'Saturation', 'Tint', 'Sharpness', 'BackLight'] as const

export const SAFETY_MARKERS = ['Off', '95%', '93%', '90%', '88%', '85%', '80%']
export const ASPECT_MATS = ['Off', 1, 2, 3, 4, 5, 6, 7]

/** Marker line thickness 1 to `max`; no option has the value 0. */
export function thicknesses(max: number): number[] {
  return [-1, ...Array.from({ length: max }, (_, i) => i + 1)]
}

export const MARKER_COLOURS = ['Black', 'Red', 'Green', 'Blue', 'White']

export const HV_DELAYS = ['Off', 'H', 'V', 'H/V']
export const CHECK_FIELDS = ['Off', 'Red', 'Green', 'Blue', 'Mono']
export const TIMECODES = ['Off', 'LTC', 'VITC']
export const COLOR_BARS = ['Off', '100%', '75%']
export const HISTOGRAMS = ['Off', 'Y', 'RGB', 'Color']
export const FALSE_COLOURS = ['Off', 'Default', 'Spectrum', 'ARRI', 'RED']

export const INPUTS = ['SDI1', 'SDI2', 'SDI3', 'SDI4', 'SFP', '2SI', 'SQUARE', 'HDMI']
export const MV_INPUTS = ['SDI1', 'SDI2', 'SDI3', 'SDI4', 'SFP', 'HDMI']
export const MV_SOURCE_FIELDS = ['MV1Source', 'MV2Source', 'MV3Source', 'MV4Source'] as const

export const TALLY_COLOURS = ['Off', 'Red', 'Green', 'Yellow']

const CHANNELS = 16
const HDMI_CHANNELS = 8

/** Audio channel pairs: 4 on an HDMI input, 8 otherwise. */
export function channelPairs(hdmi: boolean): string[] {
  const n = (hdmi ? HDMI_CHANNELS : CHANNELS) / 2
  return Array.from({ length: n }, (_, i) => `CH${2 * i + 1}&CH${2 * i + 2}`)
}

/** Single audio channels: 8 on an HDMI input, 16 otherwise. */
export function singleChannels(hdmi: boolean): string[] {
  const n = hdmi ? HDMI_CHANNELS : CHANNELS
  return Array.from({ length: n }, (_, i) => `CH${i + 1}`)
}
