import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { useIdleStore } from '@/stores/idle'

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
})

afterEach(() => vi.useRealTimers())

function move() {
  window.dispatchEvent(new MouseEvent('mousemove'))
}

it('runs the job at once, then about once a second while the user is idle', async () => {
  const job = vi.fn()
  const idle = useIdleStore()
  idle.idleJob(job, 1500)
  expect(job).toHaveBeenCalledTimes(1)
  await vi.advanceTimersByTimeAsync(1400)
  expect(job).toHaveBeenCalledTimes(1)
  await vi.advanceTimersByTimeAsync(3100)
  // idle from 1.5 s on: ticks near 2, 3 and 4 s
  expect(job.mock.calls.length).toBeGreaterThanOrEqual(3)
  expect(job.mock.calls.length).toBeLessThanOrEqual(4)
  expect(idle.idleJobRunning).toBe(true)
  idle.idleJobStop()
  const calls = job.mock.calls.length
  await vi.advanceTimersByTimeAsync(5000)
  expect(job).toHaveBeenCalledTimes(calls)
})

it('sends nothing while the user keeps moving the mouse', async () => {
  const job = vi.fn()
  useIdleStore().idleJob(job, 1500)
  for (let i = 0; i < 50; i++) {
    move()
    await vi.advanceTimersByTimeAsync(200)
  }
  expect(job).toHaveBeenCalledTimes(1)
})

it('with whileActive runs about once a second while the user keeps moving the mouse', async () => {
  const job = vi.fn()
  const idle = useIdleStore()
  idle.idleJob(job, 1500, 1000, true)
  for (let i = 0; i < 25; i++) {
    move()
    await vi.advanceTimersByTimeAsync(200)
  }
  // At once, then ticks near 1, 2, 3, 4 and 5 s.
  expect(job.mock.calls.length).toBeGreaterThanOrEqual(5)
  expect(job.mock.calls.length).toBeLessThanOrEqual(6)
  expect(idle.idleJobRunning).toBe(true)
})

it('runs only the first time while idleFlag is false', async () => {
  localStorage.setItem('idleFlag', 'false')
  const job = vi.fn()
  const idle = useIdleStore()
  idle.idleJob(job, 1500)
  await vi.advanceTimersByTimeAsync(6000)
  expect(job).toHaveBeenCalledTimes(1)
  expect(idle.idleJobRunning).toBe(false)
  idle.flag = true
  await nextTick()
  await vi.advanceTimersByTimeAsync(1100)
  expect(job.mock.calls.length).toBeGreaterThanOrEqual(2)
})

it('stops with the scope that started it', async () => {
  const job = vi.fn()
  const scope = effectScope()
  scope.run(() => useIdleStore().idleJob(job, 100))
  scope.stop()
  await vi.advanceTimersByTimeAsync(5000)
  expect(job).toHaveBeenCalledTimes(1)
})

it('pauses while the tab is hidden', async () => {
  const job = vi.fn()
  useIdleStore().idleJob(job, 100, 1000, true)
  Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
  try {
    await vi.advanceTimersByTimeAsync(5000)
    expect(job).toHaveBeenCalledTimes(1)
  } finally {
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
  }
  await vi.advanceTimersByTimeAsync(1100)
  expect(job).toHaveBeenCalledTimes(2)
})

it('asks the browser for no animation frames while it waits', async () => {
  const frame = vi.spyOn(window, 'requestAnimationFrame')
  useIdleStore().idleJob(vi.fn(), 1500)
  await vi.advanceTimersByTimeAsync(3000)
  expect(frame).not.toHaveBeenCalled()
})
