// The label text of a UMD as the device takes it: up to 16 printable ASCII
// characters, one byte each, zero-padded to 16 bytes.

export const UMD_TEXT_BYTES = 16

/** Whether every character is printable ASCII (codes 32 to 126). */
export function isPrintableAscii(text: string): boolean {
  for (const ch of text) {
    const code = ch.codePointAt(0)!
    if (code < 32 || code > 126) return false
  }
  return true
}

/** The text as the 16 label bytes: UTF-8, cut to 16 bytes, zeros appended. */
export function packUMDText(text: string): number[] {
  const bytes = Array.from(new TextEncoder().encode(text).slice(0, UMD_TEXT_BYTES))
  while (bytes.length < UMD_TEXT_BYTES) bytes.push(0)
  return bytes
}

/** `UMDFlag` of a write whose label bytes belong to no UMD. */
export const UMD_FLAG_NONE = 15

/** What a UMD write takes from the label editor. */
export interface UMDWrite {
  UMDData: number[]
  /** 0 to 3: the bytes are the label of UMD 1 to 4; `UMD_FLAG_NONE` otherwise. */
  UMDFlag: number
}
