// Values and checks shared by the two TSL UMD sender forms. Each form posts its
// value object as it stands, so the objects here hold exactly the keys the
// server reads, and nothing the form needs only for itself.
import type { Rule } from 'ant-design-vue/es/form'
import { isIPv4 } from '@/components/ipv4'
import { isPrintableAscii } from '@/components/umd/umdText'

/** Tally colours of a 5.0 display, by value: 0 off, 1 red, 2 green, 3 yellow. */
export const TALLY_OPTIONS = ['OFF', 'Red', 'Green', 'Yellow']

/** Marks of the 3.1 brightness slider, by value. */
export const V3_BRIGHTNESS_MARKS: Record<number, string> = { 0: '0', 1: '1/7', 2: '1/2', 3: 'full' }

export const DEFAULT_PORT = 19522

export interface UmdDisplay {
  Index: number
  LH: number
  RH: number
  TXT: number
  Label: string
  /** Absent until the operator moves the slider, so the server keeps its own default. */
  Brightness?: number
}

export interface UmdV5Body {
  IP: string
  Port: number
  Stream: boolean
  Screen: number
  Displays: UmdDisplay[]
}

export interface UmdV3Body {
  IP: string
  Port: number
  Address: number
  Brightness: number
  T1: number
  T2: number
  T3: number
  T4: number
  Label: string
}

export function newDisplay(): UmdDisplay {
  return { Index: 0, LH: 0, RH: 0, TXT: 0, Label: '' }
}

export function newV5Body(): UmdV5Body {
  return { IP: '', Port: DEFAULT_PORT, Stream: true, Screen: 1, Displays: [newDisplay()] }
}

export function newV3Body(): UmdV3Body {
  return { IP: '', Port: DEFAULT_PORT, Address: 1, Brightness: 0, T1: 0, T2: 0, T3: 0, T4: 0, Label: '' }
}

/** The texts of the checks; also their catalogue keys. */
export const CheckTexts = {
  ipEmpty: 'Please input ip',
  ipInvalid: 'invalid ip',
  ascii: '16 displayable ASCII characters in the range 20 hex to 7E hex. ',
  numberEmpty: 'Please input a number',
} as const

/** The 5.0 form's switch between the stream form and the plain packet. */
export const StreamTexts = {
  label: 'Stream form',
  hint: "On: 0xFE 0x02 first and every 0xFE doubled (TSL's TCP form). Off: the plain packet of the UDP form.",
} as const

type Translate = (key: string) => string

/** Required, and four numbers 0..255 joined by dots. Only the empty text counts
 * as missing: boxes left empty between dots make an invalid address. */
export function ipRules(t: Translate): Rule[] {
  return [
    { required: true, message: t(CheckTexts.ipEmpty), trigger: 'change' },
    {
      trigger: 'change',
      validator: (_rule, value: string | undefined) =>
        !value || isIPv4(value) ? Promise.resolve() : Promise.reject(t(CheckTexts.ipInvalid)),
    },
  ]
}

/** A number box that must hold a number: an emptied box holds null, which
 * the server would read as absent (its default port, "Display null"). */
export function requiredNumberRule(t: Translate): Rule {
  return {
    trigger: 'change',
    validator: (_rule, value: unknown) =>
      typeof value === 'number' && Number.isFinite(value)
        ? Promise.resolve()
        : Promise.reject(t(CheckTexts.numberEmpty)),
  }
}

/** Every character printable ASCII (20 hex to 7E hex) while `enabled` says so; any length. */
export function asciiRule(t: Translate, enabled: () => boolean = () => true): Rule {
  return {
    trigger: 'change',
    validator: (_rule, value: string | undefined) =>
      !enabled() || isPrintableAscii(value ?? '') ? Promise.resolve() : Promise.reject(t(CheckTexts.ascii)),
  }
}
