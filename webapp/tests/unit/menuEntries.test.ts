import { expect, it } from 'vitest'
import { buildPanelRegistry, entriesFor, type PanelLoader } from '@/views/menuEntries'

const load: PanelLoader = async () => ({ default: {} })

function registryOf(paths: string[]) {
  return buildPanelRegistry(Object.fromEntries(paths.map((p) => [p, load])))
}

it.each([
  {
    code: 138,
    files: ['Display', 'Function', 'Picture'],
    titles: ['Picture', 'Function', 'Display'],
  },
  {
    code: 139,
    files: ['System', 'Remote', 'audio', 'Waveform', 'Function', 'Marker', 'Picture'],
    titles: ['Picture', 'Marker', 'Function', 'Waveform', 'Audio', 'Remote', 'System'],
  },
  {
    code: 2,
    files: ['UMD', 'Audio', 'Source', 'Function', 'Marker', 'Picture', 'UmdTabs', 'PictureRow'],
    titles: ['Picture', 'Marker', 'Function', 'Source', 'Audio', 'UMD'],
  },
])('device code $code shows its panels in menu order', ({ code, files, titles }) => {
  const registry = registryOf(files.map((f) => `./code_${code}/${f}.vue`))
  expect(entriesFor(registry, code).map((e) => e.title)).toEqual(titles)
})

it('a code without panels, or no device, shows no entries', () => {
  const registry = registryOf(['./code_6/Picture.vue'])
  expect(entriesFor(registry, 135)).toEqual([])
  expect(entriesFor(registry, undefined)).toEqual([])
  expect(registry[6].picture).toBe(load)
})
