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
}

/** What a PUT sends; the server adds the name (from the path) and the time. */
export type PresetBody = Omit<Preset, 'name' | 'savedAt'>

const path = (name: string) => `/presets/${encodeURIComponent(name)}`

export function getPresets(quiet = false): Promise<Envelope<Preset[]>> {
  return SystemHttp.get<unknown, Envelope<Preset[]>>('/presets', { ignoreErr: quiet })
}

export function putPreset(name: string, body: PresetBody, quiet = false): Promise<Envelope<Preset>> {
  return SystemHttp.put<unknown, Envelope<Preset>>(path(name), body, { ignoreErr: quiet })
}

export function deletePreset(name: string): Promise<Envelope<never>> {
  return SystemHttp.delete<unknown, Envelope<never>>(path(name))
}
