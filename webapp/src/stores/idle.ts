import { computed, effectScope, ref, watch, type EffectScope } from 'vue'
import { defineStore } from 'pinia'
import { tryOnScopeDispose, useIdle, useIntervalFn, useLocalStorage } from '@vueuse/core'

/**
 * Runs a job periodically while the user leaves the page alone, or all the
 * time.
 *
 * `idleJob` restarts the loop: the job runs once at once, then once per period
 * while `flag` ("idleFlag" in local storage) is true and, unless `whileActive`
 * is set, only while the user has been idle for the time-out. It pauses while
 * the tab is hidden. The loop ends with `idleJobStop` or when the component
 * that started it is unmounted.
 *
 * A plain timer, not animation frames: a frame loop keeps the browser drawing
 * sixty times a second on a page nobody touches.
 */
export const useIdleStore = defineStore('idle', () => {
  const flag = useLocalStorage<boolean>('idleFlag', true)
  // Mirrors the idle state of the running loop; false while none runs.
  const userIdle = ref(false)
  // Whether the running loop runs its job while the user is active too.
  const always = ref(false)
  const idleJobRunning = computed(() => (userIdle.value || always.value) && flag.value)

  let scope: EffectScope | null = null

  function idleJobStop() {
    scope?.stop()
    scope = null
    userIdle.value = false
    always.value = false
  }

  function idleJob(job: () => void, timeout: number, period = 1000, whileActive = false) {
    idleJobStop()
    const own = effectScope(true)
    scope = own
    always.value = whileActive
    own.run(() => {
      // Mouse, keys, touch, wheel and resize (throttled to 50 ms) and the page
      // becoming visible make the user active again.
      const { idle } = useIdle(timeout)
      watch(idle, (now) => (userIdle.value = now), { immediate: true })
      useIntervalFn(() => {
        if (document.visibilityState === 'hidden') return
        if ((whileActive || idle.value) && flag.value) job()
      }, period)
    })
    job()
    // Bound to the caller's lifetime; a later idleJob from elsewhere is left alone.
    tryOnScopeDispose(() => {
      if (scope === own) idleJobStop()
    })
  }

  return { flag, idleJob, idleJobStop, idleJobRunning, userIdle }
})
