// Option labels of the pages of device code 139. A plain string or number is
// shown as it is; a `Translated` label is looked up in the message catalogue
// each time the page draws, so a language change redraws it.

import { useI18n } from 'vue-i18n'
import { sopt, type SelectOption } from '@/plugins/sopt'

export interface Translated {
  key: string
  /** Filled into the text as its count ({n}). */
  count?: number
  /** Filled into the text by name ({a}, {b}). */
  named?: Record<string, number>
  /** Plain text put before the translated text. */
  prefix?: string
}

export type Label = string | number | Translated

export function tr(key: string, extra: Omit<Translated, 'key'> = {}): Translated {
  return { key, ...extra }
}

/** The option builder of a page: labels in, options in the current language out. */
export function useOptions() {
  const { t } = useI18n()

  function text(label: Translated): string {
    const body =
      label.count !== undefined ? t(label.key, label.count) : label.named ? t(label.key, label.named) : t(label.key)
    return (label.prefix ?? '') + body
  }

  function options(labels: readonly Label[]): SelectOption[] {
    return sopt(labels.map((l) => (typeof l === 'object' ? text(l) : l)))
  }

  return { t, options }
}

export const OFF = tr('Off')
export const OFF_25_50 = [OFF, '25%', '50%']

/** "User 1" ... "User n", the number filled in by the catalogue. */
export function users(n: number): Translated[] {
  return Array.from({ length: n }, (_, i) => tr('User x', { count: i + 1 }))
}

/** The eight audio channel pairs, CH1&CH2 to CH15&CH16. */
export const CHANNEL_PAIRS = Array.from({ length: 8 }, (_, i) => tr('CH_CH', { named: { a: 2 * i + 1, b: 2 * i + 2 } }))

/** The sixteen single audio channels, CH1 to CH16. */
export const CHANNELS = Array.from({ length: 16 }, (_, i) => tr('CH', { named: { b: i + 1 } }))
