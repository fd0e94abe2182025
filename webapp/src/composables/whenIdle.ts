import { onMounted } from 'vue'

/**
 * Runs `job` once the page has drawn and the browser is idle: for loading
 * what the first screen does not show (a hidden tab's form, a menu, a
 * dialog) before the operator asks for it. Call it in a component's setup.
 */
export function whenIdle(job: () => unknown) {
  onMounted(() => {
    const run = () => {
      Promise.resolve()
        .then(job)
        .catch(() => {
          // Loading again on first use reports any failure there.
        })
    }
    if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: 2000 })
    else setTimeout(run, 200)
  })
}
