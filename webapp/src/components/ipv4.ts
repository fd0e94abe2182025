/** Four numbers 0..255 joined by dots, each written without leading zeros
 * ("0" itself is fine): exactly the forms the server takes (inet_pton), so
 * that an address the page lets through is never refused there. */
export function isIPv4(text: string): boolean {
  const parts = text.split('.')
  return parts.length === 4 && parts.every((p) => /^(0|[1-9]\d{0,2})$/.test(p) && Number(p) <= 255)
}

/** What the search field says about text that is no address (a catalogue key; {text} is the text). */
export const NotAnAddress =
  '"{text}" is not an IP address. Type four numbers from 0 to 255 separated by dots, such as 192.168.1.20.'
