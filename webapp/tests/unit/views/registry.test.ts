import { expect, it } from 'vitest'
import { entriesFor } from '@/views/menuEntries'
import { PanelRegistry } from '@/views/panels'

it.each([2, 6, 135])('device code %i offers its six pages in menu order', (code) => {
  expect(entriesFor(PanelRegistry, code).map((e) => e.title)).toEqual([
    'Picture',
    'Marker',
    'Function',
    'Source',
    'Audio',
    'UMD',
  ])
})
