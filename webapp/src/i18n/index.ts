import { createI18n } from 'vue-i18n'
import enUS from './enUS'
import zhCN from './zhCN'
import esES from './esES'
import { compileMessage } from './compileMessage'

// A key is its own English text, so a key missing from the current language
// must show as itself: no fallback language and no warnings for missing keys.
export const i18n = createI18n({
  legacy: false,
  locale: 'enUS',
  messages: { enUS, zhCN, esES },
  fallbackLocale: false,
  missingWarn: false,
  fallbackWarn: false,
  // vue-i18n's own compiler stays out of the build (see vite.config.ts).
  messageCompiler: compileMessage,
})

/** Translates outside components (stores, the HTTP client). */
export function t(key: string, params?: Record<string, unknown>): string {
  return params ? i18n.global.t(key, params) : i18n.global.t(key)
}
