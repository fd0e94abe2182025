import type { DeviceCodec } from './codec'

// Every folder code_<N>/ with an index.ts whose default export is a codec
// serves device code N; adding a folder is all it takes to support a code.
const modules = import.meta.glob<{ default: DeviceCodec }>('./code_*/index.ts', { eager: true })

export const DeviceCodecs: Record<number, DeviceCodec> = Object.fromEntries(
  Object.entries(modules).map(([path, mod]) => {
    const code = Number(/code_(\d+)\//.exec(path)![1])
    return [code, mod.default]
  }),
)

export type { DeviceCodec, Settings } from './codec'
