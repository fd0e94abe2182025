// @vitest-environment node
// The message catalogues: every key the sources look up has a Chinese and a
// Spanish text, the two catalogues hold the same keys, and no text is empty or
// loses a placeholder that the caller fills in.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import enUS from '@/i18n/enUS'
import zhCN from '@/i18n/zhCN'
import esES from '@/i18n/esES'

const SRC = fileURLToPath(new URL('../../src', import.meta.url))

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name)
    if (e.isDirectory()) return e.name === 'i18n' ? [] : sources(path)
    return /\.(ts|vue)$/.test(e.name) && !/\.test\.ts$/.test(e.name) ? [path] : []
  })
}

/**
 * Keys written as a literal in a lookup: `t('…')`, `$t('…')` and the code 139
 * option labels `tr('…')`, in single or double quotes, or a template literal
 * without substitutions.
 */
function lookedUpKeys(text: string): string[] {
  const keys: string[] = []
  const call = /(?<![\w.])\$?(?:t|tr)\(\s*(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"|`([^`$\\]*)`)/g
  for (const m of text.matchAll(call)) keys.push((m[1] ?? m[2] ?? m[3]).replace(/\\(.)/g, '$1'))
  return keys
}

const used = new Map<string, string>()
for (const file of sources(SRC)) {
  for (const key of lookedUpKeys(readFileSync(file, 'utf8'))) if (!used.has(key)) used.set(key, file.slice(SRC.length + 1))
}

const catalogues = { zhCN, esES } as Record<string, Record<string, string>>
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
const CJK = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/

describe('message catalogues', () => {
  it('the scan finds the lookups of every form', () => {
    expect(lookedUpKeys(`t('a') $t("b") tr('c d') t(\`e\`) x.t('f') at('g') t('it\\'s') t(\`h\${n}\`)`)).toEqual([
      'a',
      'b',
      'c d',
      'e',
      "it's",
    ])
    // The scan sees the lookups of the shell, the main view, the panels and the development build.
    for (const key of ['Device List', 'Brightness', 'Full (HDMI only)', 'Development build']) expect(used.has(key), key).toBe(true)
  })

  it.each(['zhCN', 'esES'])('%s has a text for every key the sources look up', (code) => {
    const missing = [...used].filter(([key]) => !catalogues[code][key]).map(([key, file]) => `${key}  (${file})`)
    expect(missing).toEqual([])
  })

  it('the Chinese and Spanish catalogues hold the same keys, none with an empty text', () => {
    expect(Object.keys(esES).sort()).toEqual(Object.keys(zhCN).sort())
    for (const [code, cat] of Object.entries(catalogues)) {
      expect(Object.entries(cat).filter(([, text]) => !text.trim()).map(([key]) => `${code}: ${key}`)).toEqual([])
    }
  })

  it('keys are English: none holds a Chinese character', () => {
    expect([...new Set([...Object.keys(zhCN), ...Object.keys(esES), ...used.keys()])].filter((k) => CJK.test(k))).toEqual([])
  })

  it('no Spanish text holds a Chinese character', () => {
    expect(Object.entries(esES).filter(([, text]) => CJK.test(text))).toEqual([])
  })

  it('a translation keeps the placeholders of the other language and of the English text', () => {
    const wrong = Object.keys(zhCN).filter((key) => {
      const zh = placeholders(zhCN[key])
      const en = placeholders(enUS[key] ?? key)
      return (
        JSON.stringify(zh) !== JSON.stringify(placeholders(esES[key] ?? '')) || !en.every((p) => zh.includes(p))
      )
    })
    expect(wrong).toEqual([])
  })
})
