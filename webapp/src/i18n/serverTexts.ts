import { t } from './index'

/**
 * The server's own texts, which stay English on the wire, and the catalogue
 * keys that show them in the page's language. A text with a detail (a port
 * number, an address, the system's own error text) keeps that detail as it
 * came; a text not listed here shows as it came.
 */
export const ServerTexts: ReadonlyArray<readonly [RegExp, string]> = [
  [/^Serial port not found$/, 'Serial port not found'],
  [/^Serial port busy$/, 'Serial port busy'],
  [/^Invalid serial port$/, 'Invalid serial port'],
  [/^Could not enumerate serial ports$/, 'Could not enumerate serial ports'],
  [/^Port has been closed: (.*)$/s, 'Port has been closed: {detail}'],
  [/^UDP link is not running: (.*)$/s, 'UDP link is not running: {detail}'],
  [/^baudRate (.*): value out of range$/s, 'baudRate {detail}: value out of range'],
  [/^baudRate (.*): invalid syntax$/s, 'baudRate {detail}: invalid syntax'],
  [/^Please input ip$/, 'Please input ip'],
  [/^invalid ip: (.*)$/s, 'invalid ip: {detail}'],
  [/^Port out of range: (.*)$/s, 'Port out of range: {detail}'],
]

/** A message of the server in the page's language. */
export function serverText(message: string): string {
  for (const [pattern, key] of ServerTexts) {
    const m = pattern.exec(message)
    if (m) return t(key, m[1] === undefined ? undefined : { detail: m[1] })
  }
  return message
}
