import type { Component } from 'vue'

/** The kinds of settings page, in menu order: entry name, title key and panel kind. */
export interface MenuEntry {
  name: string
  title: string
  panel: string
}

export const MenuEntries: MenuEntry[] = [
  { name: 'picture', title: 'Picture', panel: 'Picture' },
  { name: 'marker', title: 'Marker', panel: 'Marker' },
  { name: 'function', title: 'Function', panel: 'Function' },
  { name: 'wave', title: 'Waveform', panel: 'Waveform' },
  { name: 'source', title: 'Source', panel: 'Source' },
  { name: 'audio', title: 'Audio', panel: 'Audio' },
  { name: 'remote', title: 'Remote', panel: 'Remote' },
  { name: 'umd', title: 'UMD', panel: 'UMD' },
  { name: 'display', title: 'Display', panel: 'Display' },
  { name: 'system', title: 'System', panel: 'System' },
]

export type PanelLoader = () => Promise<{ default: Component } | Component>

/** device code -> entry name -> loader of that code's panel. */
export type PanelRegistry = Record<number, Record<string, PanelLoader>>

/**
 * Builds the panel table from module paths of the form `.../code_<N>/<Kind>.vue`.
 * A file belongs to the entry whose panel kind (or entry name) equals its base
 * name, case ignored; other files in the folders (a page's own parts) are not panels.
 */
export function buildPanelRegistry(modules: Record<string, PanelLoader>): PanelRegistry {
  const registry: PanelRegistry = {}
  for (const [path, loader] of Object.entries(modules)) {
    const match = /code_(\d+)\/([^/]+)\.vue$/.exec(path)
    if (!match) continue
    const kind = match[2].toLowerCase()
    const entry = MenuEntries.find((e) => e.panel.toLowerCase() === kind || e.name === kind)
    if (!entry) continue
    ;(registry[Number(match[1])] ??= {})[entry.name] = loader
  }
  return registry
}

/** The menu entries a device code has, in menu order. */
export function entriesFor(registry: PanelRegistry, deviceCode: number | undefined): MenuEntry[] {
  const panels = deviceCode === undefined ? undefined : registry[deviceCode]
  return panels ? MenuEntries.filter((e) => panels[e.name]) : []
}
