// The layouts the server reads are the pages' own: the same frames through the
// pages' codecs give the golden records and payloads that the server's reader
// and writer are checked against (tests/testdata/device_layouts_golden.json).
// CORVANE_UPDATE_GOLDEN=1 writes the file anew from the codecs.
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { DeviceCodecs } from '@/devices'
import { DeviceLayouts, deviceLayoutsJson, formFor } from '@/devices/layouts'

const GOLDEN = resolve(process.cwd(), '../tests/testdata/device_layouts_golden.json')

interface Case {
  name: string
  code: number
  data: number[]
  fields: Record<string, unknown>
  writes: Record<string, number[]>
}

/** Repeatable bytes that set every bit somewhere: a small linear congruential sequence. */
function noise(length: number, seed: number): number[] {
  let x = seed
  return Array.from({ length }, () => {
    x = (x * 1103515245 + 12345) % 2147483648
    return (x >> 16) & 0xff
  })
}

function frames(code: number): { name: string; data: number[] }[] {
  const out: { name: string; data: number[] }[] = []
  for (const form of DeviceLayouts[code].forms) {
    const n = form.minLength
    out.push({ name: `${code}_${n}_noise`, data: noise(n, code * 1000 + n) })
    out.push({ name: `${code}_${n}_ones`, data: new Array<number>(n).fill(0xff) })
    if (form.maxLength === undefined) out.push({ name: `${code}_${n + 7}_longer`, data: noise(n + 7, code) })
  }
  return out
}

function golden(): Case[] {
  return Object.keys(DeviceLayouts)
    .map(Number)
    .flatMap((code) =>
      frames(code).map(({ name, data }) => {
        const codec = DeviceCodecs[code]
        const state: Record<string, unknown> = {}
        codec.read(state, data)
        const fields = JSON.parse(JSON.stringify(state))
        delete fields._packlength
        const form = formFor(DeviceLayouts[code], data.length)!
        const writes = Object.fromEntries(Object.keys(form.writes).map((cmd) => [cmd, codec.write(state, cmd)]))
        return { name, code, data, fields, writes }
      }),
    )
}

describe('device layouts as data', () => {
  it('cover every device code the pages know', () => {
    expect(Object.keys(DeviceLayouts).sort()).toEqual(Object.keys(DeviceCodecs).sort())
  })

  it('pick a layout for every reply the codecs take, and none for one they refuse', () => {
    for (const [code, layouts] of Object.entries(DeviceLayouts)) {
      for (let length = 0; length < 200; length++) {
        expect(formFor(layouts, length) !== undefined, `code ${code}, ${length} values`).toBe(
          DeviceCodecs[Number(code)].replyFits(length),
        )
      }
    }
  })

  it('lose nothing on the way out as JSON', () => {
    expect(JSON.parse(deviceLayoutsJson())).toEqual(JSON.parse(JSON.stringify(DeviceLayouts)))
  })

  it('give the golden records and payloads through the pages codecs', () => {
    const cases = golden()
    if (process.env.CORVANE_UPDATE_GOLDEN === '1' || !existsSync(GOLDEN)) {
      writeFileSync(GOLDEN, JSON.stringify({ cases }, null, 1) + '\n')
    }
    const stored = JSON.parse(readFileSync(GOLDEN, 'utf8')) as { cases: Case[] }
    expect(stored.cases.map((c) => c.name)).toEqual(cases.map((c) => c.name))
    for (const [i, c] of cases.entries()) expect(stored.cases[i], c.name).toEqual(c)
  })
})
