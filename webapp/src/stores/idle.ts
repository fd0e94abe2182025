import { computed, effectScope, ref, watch, type EffectScope } from 'vue'
import { defineStore } from 'pinia'
import { tryOnScopeDispose, useIdle, useLocalStorage, useRafFn } from '@vueuse/core'

/**
 * Runs a job periodically while the user leaves the page alone.
 *
 * `idleJob` restarts the loop: the job runs once at once, then on animation
 * frames at most once per period, and only while the user has been idle for
 * the time-out and `flag` ("idleFlag" in local storage) is true. Animation
 * frames stop in a hidden tab, so the loop pauses there too. The loop ends with
 * `idleJobStop` or when the component that started it is unmounted.
 */
export const useIdleStore = defineStore('idle', () => {
  const flag = useLocalStorage<boolean>('idleFlag', true)
  // Mirrors the idle state of the running loop; false while none runs.
  const userIdle = ref(false)
  const idleJobRunning = computed(() => userIdle.value && flag.value)

  let scope: EffectScope | null = null

  function idleJobStop() {
    scope?.stop()
    scope = null
    userIdle.value = false
  }

  function idleJob(job: () => void, timeout: number, period = 1000) {
    idleJobStop()
    const own = effectScope(true)
    scope = own
    own.run(() => {
      // Mouse, keys, touch, wheel and resize (throttled to 50 ms) and the page
      // becoming visible make the user active again.
      const { idle } = useIdle(timeout)
      watch(idle, (now) => (userIdle.value = now), { immediate: true })
      let sinceTick = 0
      useRafFn(({ delta }) => {
        sinceTick += delta
        if (sinceTick < period) return
        sinceTick = 0
        if (idle.value && flag.value) job()
      })
    })
    job()
    // Bound to the caller's lifetime; a later idleJob from elsewhere is left alone.
    tryOnScopeDispose(() => {
      if (scope === own) idleJobStop()
    })
  }

  return { flag, idleJob, idleJobStop, idleJobRunning }
})
