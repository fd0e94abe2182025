import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import enUS from '@/i18n/enUS'
import esES from '@/i18n/esES'
import zhCN from '@/i18n/zhCN'

// Every text the preset library shows, found in its sources: t('...'),
// $t('...'), the problems of devices/presets.ts and the outcome and undo titles.
const SOURCES = ['src/stores/presets.ts', 'src/devices/presets.ts', 'src/views/main/PresetLibrary.vue', 'src/views/main/PresetLibraryApply.vue', 'src/views/main/PresetResults.vue', 'src/views/main/PresetResultsRow.vue']
const keys = new Set<string>()
for (const file of SOURCES) {
  const text = readFileSync(file, 'utf8')
  for (const m of text.matchAll(/(?:(?<![\w.])\$?t|problem)\(\s*'((?:[^'\\]|\\.)+)'/g)) keys.add(m[1].replace(/\\'/g, "'"))
  for (const m of text.matchAll(/^\s+(?:\w+): \['([^']+)', '\w+'\],$/gm)) keys.add(m[1])
  for (const m of text.matchAll(/^\s+(?:paste|copy|preset|putback): '([^']+)',$/gm)) keys.add(m[1])
}
const placeholders = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()

describe('the preset library in three languages', () => {
  it('finds its texts', () => {
    expect(keys.size).toBeGreaterThan(50)
    expect(keys).toContain('Before paste, {time}')
    expect(keys).toContain('Reads back as the preset')
  })

  it.each([...keys].filter((k) => k !== 'Screen'))('%s', (key) => {
    for (const [name, catalogue] of [['enUS', enUS], ['esES', esES], ['zhCN', zhCN]] as const) {
      expect(catalogue[key], `${name} lacks it`).toBeTruthy()
      expect(placeholders(catalogue[key]), name).toEqual(placeholders(key))
    }
    expect(esES[key]).not.toBe(key)
    expect(zhCN[key]).not.toBe(key)
  })
})
