/**
 * The text of a fixed-length text field of a device's "read" reply as the
 * operator should see it. Devices pad such fields with NUL bytes, which a
 * browser draws as empty boxes; the settings record keeps them, only the
 * display drops the padding. A field of padding alone shows as nothing.
 */
export function shownText(raw: unknown): string {
  return typeof raw === 'string' ? raw.replace(/\0+$/, '') : ''
}
