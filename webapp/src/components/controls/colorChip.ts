// How a colour name is drawn as a chip of `XColorRadioGroup`.

export type Chip = { kind: 'text'; text: string } | { kind: 'fill'; colour: string }

const PURE: Record<string, string> = {
  red: 'rgb(255,0,0)',
  green: 'rgb(0,255,0)',
  blue: 'rgb(0,0,255)',
}

/**
 * "off" in any case is the text OFF; red, green and blue in any case are the
 * pure primaries (CSS "green" is a dark green); any other name is taken as a
 * CSS colour name as it stands.
 */
export function chipFor(name: string): Chip {
  const lower = name.toLowerCase()
  if (lower === 'off') return { kind: 'text', text: 'OFF' }
  return { kind: 'fill', colour: PURE[lower] ?? name }
}

/** Whether the browser can paint `colour`; a name that is no colour leaves the chip unfilled. */
export function isPaintable(colour: string): boolean {
  const css = (globalThis as { CSS?: { supports?: (p: string, v: string) => boolean } }).CSS
  return css?.supports ? css.supports('color', colour) : true
}
