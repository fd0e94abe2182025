import type { App } from 'vue'

/** Every size is given in rem against a 1920-pixel-wide design; the root font
 * size follows the window's width but never drops below 12 pixels, so narrow
 * windows stay readable. */
export function rootFontSize(windowWidth: number): number {
  return Math.max(12, (16 * windowWidth) / 1920)
}

export function applyRootSize(): void {
  document.documentElement.style.fontSize = `${rootFontSize(window.innerWidth)}px`
}

export const rootSizePlugin = {
  install(_app: App) {
    applyRootSize()
    window.addEventListener('resize', applyRootSize)
  },
}
