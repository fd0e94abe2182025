import type { PresetFields } from '@/devices/presets'
import { SystemHttp, type Envelope } from './http'

/** Where a preset's settings were read: the device, its label then, and the screen. */
export interface PresetSource {
  identity: string
  label: string
  ip: string
  deviceId?: number
  screenId: number
}

/** "user": saved by the operator; "auto": kept just before a write went over a screen. */
export type PresetKind = 'user' | 'auto'

/** A preset as the server keeps it; `savedAt` is milliseconds since 1970 (UTC), the server's clock. */
export interface Preset {
  name: string
  kind: PresetKind
  deviceCode: number
  savedAt: number
  source: PresetSource
  fields: PresetFields
  /** Of an automatic preset: the paste, screen copy or preset apply that kept it (all the screens it wrote share it). */
  operation?: string
}

/** What a PUT sends; the server adds the name (from the path) and the time. */
export type PresetBody = Omit<Preset, 'name' | 'savedAt'>

const path = (name: string) => `/presets/${encodeURIComponent(name)}`

export function getPresets(quiet = false): Promise<Envelope<Preset[]>> {
  return SystemHttp.get<Envelope<Preset[]>>('/presets', { ignoreErr: quiet })
}

/**
 * Stores a preset; the promise resolves once the server has it on disk. With
 * `createOnly` the server refuses a name that is taken (412, the preset in
 * the way as data) instead of replacing it; an automatic preset never
 * replaces one of the operator's own (409).
 */
export function putPreset(name: string, body: PresetBody, quiet = false, createOnly = false): Promise<Envelope<Preset>> {
  const headers = createOnly ? { 'If-None-Match': '*' } : undefined
  return SystemHttp.put<Envelope<Preset>>(path(name), body, { ignoreErr: quiet, headers })
}

/** The status of a failed call's answer, and the preset it names (412, 409), if any. */
export function refusalOf(failure: unknown): { status?: number; existing?: Preset } {
  const response = (failure as { error?: { response?: { status?: number; data?: Envelope<Preset> } } })?.error?.response
  return { status: response?.status, existing: response?.data?.data }
}

export function deletePreset(name: string): Promise<Envelope<never>> {
  return SystemHttp.delete<Envelope<never>>(path(name))
}
