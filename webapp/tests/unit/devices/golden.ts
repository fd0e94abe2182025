// Helpers for golden byte arrays: texts as the device sends them, one byte
// per character, padded with zero bytes.

/** The bytes of `s` (each character's code), zero-padded to `length`. */
export function textBytes(s: string, length: number): number[] {
  const out = new Array<number>(length).fill(0)
  for (let i = 0; i < s.length && i < length; i++) out[i] = s.charCodeAt(i)
  return out
}

/** The text a record holds for `bytes`: one character per byte, nothing trimmed. */
export function textOf(bytes: number[]): string {
  return bytes.map((b) => String.fromCharCode(b)).join('')
}

/** A reply of `length` values from a sparse table of index → byte. */
export function reply(length: number, at: Record<number, number | number[]>): number[] {
  const out = new Array<number>(length).fill(0)
  for (const [k, v] of Object.entries(at)) {
    const list = Array.isArray(v) ? v : [v]
    list.forEach((b, i) => (out[Number(k) + i] = b))
  }
  return out
}
