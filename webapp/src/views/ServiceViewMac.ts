// The MAC address as the service page shows it and as it takes it back.

const PAIRS = /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/

/** Six byte values as "0A:1B:2C:3D:4E:5F"; empty text when there are none. */
export function formatMac(bytes: ReadonlyArray<number> | undefined | null): string {
  if (!bytes || bytes.length === 0) return ''
  return Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(':')
}

/** The six byte values of six pairs of hexadecimal digits joined by single ":";
 * null for anything else. */
export function parseMac(text: string): number[] | null {
  if (!PAIRS.test(text)) return null
  return text.split(':').map((pair) => parseInt(pair, 16))
}
