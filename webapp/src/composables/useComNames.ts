import { useLocalStorage } from '@vueuse/core'

/** How many port names typed or chosen before are kept. */
export const REMEMBERED_COM_NAMES = 8

/**
 * The serial port names that opened before ("comNames" in local storage),
 * newest first: offered beside the system's list, which misses some ports
 * (pseudo-terminals, /dev/serial/by-id names, renamed ports).
 */
export function useComNames() {
  const list = useLocalStorage<string[]>('comNames', [])
  if (!Array.isArray(list.value)) list.value = []

  /** Puts `name` first; the oldest beyond the limit are forgotten. */
  function remember(name: string) {
    const trimmed = name.trim()
    if (!trimmed) return
    list.value = [trimmed, ...list.value.filter((n) => n !== trimmed)].slice(0, REMEMBERED_COM_NAMES)
  }

  return { remembered: list, remember }
}

/**
 * The suggestions for the port field: the system's ports in its order, then
 * the remembered names it does not list. While the field holds one of them
 * (or nothing) all are offered; typed text narrows them.
 */
export function comSuggestions(listed: string[], remembered: string[], typed: string): string[] {
  const all = [...listed, ...remembered.filter((n) => !listed.includes(n))]
  if (typed === '' || all.includes(typed)) return all
  const needle = typed.toLowerCase()
  return all.filter((n) => n.toLowerCase().includes(needle))
}
