import { buildPanelRegistry, type PanelLoader } from './menuEntries'

// Dropping `code_<N>/<Kind>.vue` into this folder is all it takes for a panel
// to appear in its menu entry for device code N; each loads on first use.
export const PanelRegistry = buildPanelRegistry(import.meta.glob('./code_*/*.vue') as Record<string, PanelLoader>)
