import type { App } from 'vue'
import { t } from '@/i18n'

export interface SelectOption {
  label: string | number
  value: number
}

/** Turns a label list into select options whose value is the label's position.
 * A -1 marks a position the device does not offer: it is left out, and the
 * positions of the labels after it are kept. */
export function sopt(labels: ReadonlyArray<string | number>): SelectOption[] {
  const options: SelectOption[] = []
  labels.forEach((label, value) => {
    if (label !== -1) options.push({ label, value })
  })
  return options
}

/** A size of the 1920-pixel design in rem (root size 16); percentages pass unchanged. */
export function px2rem(size: number | string): string {
  const text = String(size)
  if (text.includes('%')) return text
  return `${parseFloat(text) / 16}rem`
}

/** `sopt` with every text label looked up in the message catalogue. Called
 * while a page draws, so a change of language redraws the options; a label
 * that is no key (a name such as "HDMI" or "BT.709") shows as it stands. */
export function translatedSopt(labels: ReadonlyArray<string | number>): SelectOption[] {
  return sopt(labels.map((label) => (typeof label === 'string' ? t(label) : label)))
}

export const soptPlugin = {
  install(app: App) {
    app.config.globalProperties.$sopt = translatedSopt
    app.config.globalProperties.$px2rem = px2rem
  },
}

declare module 'vue' {
  interface ComponentCustomProperties {
    $sopt: typeof translatedSopt
    $px2rem: typeof px2rem
  }
}
