import { computed, watch } from 'vue'
import { defineStore } from 'pinia'
import { useSessionStorage } from '@vueuse/core'
import type { Locale } from 'ant-design-vue/es/locale'
import antdEnUS from 'ant-design-vue/es/locale/en_US'
import antdZhCN from 'ant-design-vue/es/locale/zh_CN'
import antdEsES from 'ant-design-vue/es/locale/es_ES'
import { i18n } from '@/i18n'
import { Languages, isLangCode } from '@/i18n/languages'

/** The language of this tab. The UI kit's locale pack is set here only. */
export const useLangStore = defineStore('lang', () => {
  const lang = useSessionStorage<string>('LANG', 'enUS')

  const langText = computed(() => Languages.find((l) => l.code === lang.value)?.text ?? lang.value)

  const locale = computed<Locale>(() => {
    if (lang.value === 'zhCN') return antdZhCN
    if (lang.value === 'esES') return antdEsES
    return antdEnUS
  })

  watch(
    lang,
    (code) => {
      ;(i18n.global.locale as unknown as { value: string }).value = code
    },
    { immediate: true, flush: 'sync' },
  )

  function setLang(code: string) {
    if (isLangCode(code)) lang.value = code
  }

  return { lang, langText, locale, setLang }
})
