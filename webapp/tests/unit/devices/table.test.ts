import { expect, it } from 'vitest'
import { DeviceCodecs } from '../../../src/devices'

it('serves the five device codes, each with its paste list', () => {
  const lists = Object.fromEntries(Object.entries(DeviceCodecs).map(([code, c]) => [code, c.cmds]))
  const six = ['picture', 'marker', 'funcs', 'source', 'audio', 'umd']
  const four = ['picture', 'funcs', 'source', 'display']
  expect(lists).toEqual({ 2: six, 6: six, 135: six, 138: four, 139: four })
})
