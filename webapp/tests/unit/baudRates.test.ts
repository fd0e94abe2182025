import { beforeEach, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { useBaudRates } from '@/composables/useBaudRates'

beforeEach(() => localStorage.clear())

it('an emptied list comes back as 38400, 19200, 57600 on the next load', async () => {
  const first = useBaudRates()
  expect(first.value).toEqual([38400, 19200, 57600])
  first.value = []
  await nextTick()
  expect(localStorage.getItem('baudRate')).toBe('[]')
  expect(useBaudRates().value).toEqual([38400, 19200, 57600])
})

it('keeps a stored list', () => {
  localStorage.setItem('baudRate', '[9600,115200]')
  expect(useBaudRates().value).toEqual([9600, 115200])
})
