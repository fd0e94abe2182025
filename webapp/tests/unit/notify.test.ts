import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createNotify, type MessageSurface } from '@/composables/notify'

let lines: Map<string, { level: string; count: number; text: string }>
let notify: ReturnType<typeof createNotify>

beforeEach(() => {
  vi.useFakeTimers()
  lines = new Map()
  const surface: MessageSurface = {
    show: (id, level, count, text) => void lines.set(id, { level, count, text }),
    close: (id) => void lines.delete(id),
  }
  notify = createNotify(surface)
})

afterEach(() => vi.useRealTimers())

it('stacks three equal errors into one line with the count 3 that closes 1.5 s after the third', () => {
  notify.error('port busy')
  vi.advanceTimersByTime(1000)
  notify.error('port busy')
  vi.advanceTimersByTime(1000)
  notify.error('port busy')
  expect([...lines]).toEqual([['error_default', { level: 'error', count: 3, text: 'port busy' }]])
  vi.advanceTimersByTime(1499)
  expect(lines.size).toBe(1)
  vi.advanceTimersByTime(1)
  expect(lines.size).toBe(0)
  expect(notify.count('error')).toBe(0)
  notify.error('port busy')
  expect(lines.get('error_default')!.count).toBe(1)
})

it('keeps levels and keys apart', () => {
  notify.error('a')
  notify.warning('a')
  notify.error('b', 'timeout')
  notify.error('c', 'timeout')
  expect([...lines.keys()].sort()).toEqual(['error_default', 'error_timeout', 'warning_default'])
  expect(lines.get('error_timeout')).toEqual({ level: 'error', count: 2, text: 'c' })
})

it('honours a given duration', () => {
  notify.success('ok', 'save', 4000)
  vi.advanceTimersByTime(3999)
  expect(notify.count('success', 'save')).toBe(1)
  vi.advanceTimersByTime(1)
  expect(notify.count('success', 'save')).toBe(0)
})

it('dismisses one line at once: its timer does not close a later line of the same key, a new message counts from 1', () => {
  notify.warning('nothing found', 'search', 8000)
  notify.warning('nothing found', 'search', 8000)
  notify.error('other', 'search')
  notify.dismiss('warning', 'search')
  notify.dismiss('warning', 'never shown')
  expect([...lines.keys()]).toEqual(['error_search'])
  expect(notify.count('warning', 'search')).toBe(0)
  notify.warning('nothing found again', 'search', 8000)
  vi.advanceTimersByTime(7999)
  expect(lines.get('warning_search')).toEqual({ level: 'warning', count: 1, text: 'nothing found again' })
  vi.advanceTimersByTime(1)
  expect(lines.has('warning_search')).toBe(false)
})
