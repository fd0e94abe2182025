/** Four numbers 0..255 joined by dots, each written without leading zeros
 * ("0" itself is fine): exactly the forms the server takes (inet_pton), so
 * that an address the page lets through is never refused there. */
export function isIPv4(text: string): boolean {
  const parts = text.split('.')
  return parts.length === 4 && parts.every((p) => /^(0|[1-9]\d{0,2})$/.test(p) && Number(p) <= 255)
}
