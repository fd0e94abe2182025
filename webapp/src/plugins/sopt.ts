import type { App } from 'vue'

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

export const soptPlugin = {
  install(app: App) {
    app.config.globalProperties.$sopt = sopt
    app.config.globalProperties.$px2rem = px2rem
  },
}

declare module 'vue' {
  interface ComponentCustomProperties {
    $sopt: typeof sopt
    $px2rem: typeof px2rem
  }
}
