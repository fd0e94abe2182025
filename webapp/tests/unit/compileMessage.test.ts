// @vitest-environment node
// The app leaves vue-i18n's own message compiler out of its build and shows
// the catalogue texts through a small one of its own: every text of every
// catalogue, and a key missing from one (shown as itself), must come out as
// vue-i18n's compiler makes it, placeholders filled in.
import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import enUS from '@/i18n/enUS'
import zhCN from '@/i18n/zhCN'
import esES from '@/i18n/esES'
import { compileMessage } from '@/i18n/compileMessage'

// The build's switch that drops vue-i18n's compiler reaches the tests as a
// global; the reference instance needs the compiler back.
;(globalThis as { __INTLIFY_DROP_MESSAGE_COMPILER__?: boolean }).__INTLIFY_DROP_MESSAGE_COMPILER__ = false

const messages = { enUS, zhCN, esES } as Record<string, Record<string, string>>
const options = { legacy: false as const, locale: 'enUS', messages, fallbackLocale: false as const, missingWarn: false, fallbackWarn: false }
const ours = createI18n({ ...options, messageCompiler: compileMessage }).global
const theirs = createI18n(options).global

/** Values for the placeholders of a text, each telling which one it filled. */
function paramsOf(text: string): Record<string, unknown> {
  return Object.fromEntries([...text.matchAll(/\{\s*(\w+)\s*\}/g)].map((m, i) => [m[1], i % 2 ? i * 7 : `<${m[1]}>`]))
}

const cases = Object.entries(messages).flatMap(([locale, texts]) =>
  Object.entries(texts).map(([key, text]) => ({ locale, key, text })),
)

describe('catalogue texts shown through our compiler', () => {
  it.each(cases)('$locale: $key', ({ locale, key, text }) => {
    ours.locale.value = locale
    theirs.locale.value = locale
    const params = paramsOf(`${key} ${text}`)
    const shown = ours.t(key, params)
    expect(shown).toBe(theirs.t(key, params))
    // No placeholder is left unfilled.
    if (Object.keys(params).length) expect(shown).not.toMatch(/\{\s*\w+\s*\}/)
  })

  it.each([
    { name: 'plain text', key: 'Not in any catalogue' },
    { name: 'with a placeholder', key: 'Nowhere: {what} at {where}', params: { what: 'x', where: 3 } },
    { name: 'placeholder without a value', key: 'Nowhere: {what}' },
    { name: 'values of other kinds', key: '{a}, {b}, {c}, {d}', params: { a: null, b: [1, 2], c: { x: 1 }, d: false } },
  ])('a key missing from the catalogue shows as itself: $name', ({ key, params }) => {
    for (const locale of Object.keys(messages)) {
      ours.locale.value = locale
      theirs.locale.value = locale
      expect(ours.t(key, params ?? {})).toBe(theirs.t(key, params ?? {}))
    }
  })

  it('takes only named placeholders: the texts use no other message syntax', () => {
    for (const { text } of cases) expect(text).not.toMatch(/[|@%]|\{\s*['\d]/)
  })
})
