/** Language codes the application offers, in the order the language menu lists them. */
export type LangCode = 'enUS' | 'zhCN' | 'esES'

export interface Language {
  code: LangCode
  text: string
}

export const Languages: Language[] = [
  { code: 'enUS', text: 'English' },
  { code: 'zhCN', text: '简体中文' },
  { code: 'esES', text: 'Español' },
]

export function isLangCode(code: unknown): code is LangCode {
  return Languages.some((l) => l.code === code)
}
