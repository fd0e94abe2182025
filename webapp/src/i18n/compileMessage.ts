import type { MessageContext, MessageFunction } from 'vue-i18n'

/**
 * Turns a catalogue text into the function vue-i18n calls to show it. Our
 * texts use only named placeholders (`{name}`), so this small compiler stands
 * in for vue-i18n's own, which the build leaves out; a text of any other
 * syntax (plural bars, linked keys, literals in braces) must not enter the
 * catalogues, and the catalogue test checks that both compilers agree.
 */
export function compileMessage(message: unknown): MessageFunction<string> {
  const text = typeof message === 'string' ? message : String(message)
  // Odd places hold the placeholder names.
  const parts = text.split(/\{\s*([A-Za-z_][\w-]*)\s*\}/)
  if (parts.length === 1) return () => text
  return (ctx: MessageContext<string>) => parts.map((part, i) => (i % 2 ? shown(ctx.named(part)) : part)).join('')
}

/** A value as vue-i18n puts it into a text: nothing for null, lists and plain objects as JSON. */
function shown(value: unknown): string {
  if (value === null || value === undefined) return ''
  if (Array.isArray(value) || (typeof value === 'object' && value.toString === Object.prototype.toString))
    return JSON.stringify(value, null, 2)
  return String(value)
}
