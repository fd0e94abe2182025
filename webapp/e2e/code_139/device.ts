// The simulated code 139 monitor the tests of this folder talk to, and the
// values a freshly powered one reports, as the bytes its writes carry them.
import type { Device } from '../code_138/session'

export const DEVICE: Device = { area: 'code_139', code: 139, id: 5, ip: '127.0.0.7' }

/** Character codes of a text, one byte per character. */
export const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0))

/** A UMD label as the 16 bytes of the "umd" write. */
export const umdText = (text: string) => [...ascii(text), ...new Array<number>(16 - text.length).fill(0)]

/*
 * Fresh state of screen 1: picture levels 50, BackLight 80, ColorTemp 1 (D93),
 * multiview sources 0, 1, 2, 3, Thickness 2, Volume 30, "UMD 1" on and white,
 * gains 128, offsets 256, user markers H 960 and 2880, V 540 and 1620,
 * FrameLineWidth 1, PeakingLevel 50, ExposureLevel 80, Zoom 10, UMD position
 * 50/85, OSD position 50/50; everything else 0. Its network identity follows
 * from its address: RS ID 5, IP 127.0.0.7/24, gateway 127.0.0.1, MAC
 * 02:43:56:8B:00:05, serial number CV139 and the address in 15 digits.
 */
export const MV_SOURCES = [0x10, 0x32]
export const GAINS = [128, 128, 128]
/** Each offset 256, low byte first. */
export const OFFSETS = [0, 1, 0, 1, 0, 1]
/** H1 960, H2 2880, V1 540, V2 1620, each low byte first. */
export const USER_MARKERS = [0xc0, 0x03, 0x40, 0x0b, 0x1c, 0x02, 0x54, 0x06]
export const RSID = 5
export const IP = [127, 0, 0, 7]
export const MASK = [255, 255, 255, 0]
export const GATEWAY = [127, 0, 0, 1]
export const MAC = [0x02, 0x43, 0x56, 0x8b, 0x00, 0x05]
export const SERIAL = ascii('CV139000000000000005')
