import { onMounted } from 'vue'

/** How long after the page's load event the browser is left to itself before later code is fetched. */
export const SETTLE_MS = 1000

let settled: Promise<void> | null = null

/**
 * Resolves once the page has loaded, drawn its first screen and then been
 * idle: the time to fetch what the first screen does not show (a hidden
 * tab's form, the search box, the full table, the preset library), so that
 * it never competes with the first screen and is there before it is asked for.
 */
export function afterFirstScreen(): Promise<void> {
  settled ??= new Promise<void>((resolve) => {
    const idle = () => {
      if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 3000 })
      else resolve()
    }
    const settle = () => setTimeout(idle, SETTLE_MS)
    if (document.readyState === 'complete') settle()
    else window.addEventListener('load', settle, { once: true })
  })
  return settled
}

/** Fetches a component's code after the first screen: call in the setup of the component that shows it later. */
export function prefetchAfterFirstScreen(load: () => Promise<unknown>) {
  onMounted(() => {
    afterFirstScreen()
      .then(load)
      .catch(() => {
        // Showing the component loads it again and reports a failure there.
      })
  })
}
