import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '@/i18n'
import { ServerTexts, serverText } from '@/i18n/serverTexts'
import enUS from '@/i18n/enUS'
import zhCN from '@/i18n/zhCN'
import esES from '@/i18n/esES'

afterEach(() => {
  i18n.global.locale.value = 'enUS'
})

describe('server messages in the page', () => {
  it.each([
    { said: 'Serial port not found', enUS: 'Serial port not found', zhCN: '未找到串口', esES: 'No se encontró el puerto serie' },
    { said: 'Serial port busy', enUS: 'Serial port busy', zhCN: '串口被占用', esES: 'El puerto serie está ocupado' },
    { said: 'Invalid serial port', enUS: 'Invalid serial port', zhCN: '无效的串口', esES: 'Puerto serie no válido' },
    { said: 'Port has been closed: Operation canceled', enUS: 'Port has been closed: Operation canceled', zhCN: '端口已关闭：Operation canceled', esES: 'El puerto se ha cerrado: Operation canceled' },
    { said: 'baudRate "9x": invalid syntax', enUS: 'baudRate "9x": invalid syntax', zhCN: '波特率 "9x"：格式无效', esES: 'Velocidad "9x": sintaxis no válida' },
    { said: 'invalid ip: 1.2.3', enUS: 'invalid ip: 1.2.3', zhCN: '无效的 IP：1.2.3', esES: 'IP no válida: 1.2.3' },
    // A detail that looks like a placeholder or a link of the catalogue stays as it came.
    { said: 'Port has been closed: {detail} @:x |', enUS: 'Port has been closed: {detail} @:x |', zhCN: '端口已关闭：{detail} @:x |', esES: 'El puerto se ha cerrado: {detail} @:x |' },
    // Texts not listed, and listed texts with more around them, are shown as they came.
    { said: 'Something new', enUS: 'Something new', zhCN: 'Something new', esES: 'Something new' },
    { said: 'Serial port not found here', enUS: 'Serial port not found here', zhCN: 'Serial port not found here', esES: 'Serial port not found here' },
  ])('"$said"', ({ said, ...shown }) => {
    for (const [locale, text] of Object.entries(shown)) {
      i18n.global.locale.value = locale as 'enUS'
      expect(serverText(said), locale).toBe(text)
    }
  })

  it.each([
    ['enUS', enUS],
    ['zhCN', zhCN],
    ['esES', esES],
  ] as const)('%s has a text for every server message', (_, catalogue) => {
    const cat = catalogue as Record<string, string>
    expect(ServerTexts.map(([, key]) => key).filter((key) => !cat[key])).toEqual([])
    for (const [, key] of ServerTexts) expect(cat[key].includes('{detail}'), key).toBe(key.includes('{detail}'))
  })
})
