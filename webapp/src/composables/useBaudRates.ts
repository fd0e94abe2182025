import { useLocalStorage } from '@vueuse/core'

export const DefaultBaudRates = [38400, 19200, 57600]

/** The baud rates offered for the serial line ("baudRate" in local storage);
 * an empty list is refilled with the defaults when the page loads. */
export function useBaudRates() {
  const list = useLocalStorage<number[]>('baudRate', [])
  if (!Array.isArray(list.value) || list.value.length === 0) list.value = [...DefaultBaudRates]
  return list
}
