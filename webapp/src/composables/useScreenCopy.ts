import { ref } from 'vue'
import type { DeviceEntry, Req, ScreenTarget } from '@/ws/cmd'

/** Pauses of a screen copy: after the read of the source screen, after each
 * write, and how long the progress stays on screen at the end. */
export const SCREEN_READ_MS = 500
export const SCREEN_WRITE_STEP_MS = 100
export const SCREEN_LINGER_MS = 3000

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** The parts of the device store that a screen copy uses. */
export interface ScreenCopyStore {
  CurrentDevice: Partial<DeviceEntry>
  CurrentScreenId: number | null
  readPack(x: { deviceId?: number; ip?: string; screenId?: number }): Req
  copyPack(source: ScreenTarget, target: ScreenTarget): Req[] | undefined
}

/** Copies all settings of one screen of the current device to other screens of it. */
export function useScreenCopy(store: ScreenCopyStore, send: (req: Req) => boolean) {
  const copying = ref(false)
  const progress = ref<Record<number, number>>({})

  async function copyScreen(source: number, targets: number[]) {
    store.CurrentScreenId = source
    progress.value = {}
    copying.value = true
    const device = { ...store.CurrentDevice } as DeviceEntry
    try {
      if (!send(store.readPack({ deviceId: device.deviceId, ip: device.ip, screenId: source }))) return
      await sleep(SCREEN_READ_MS)
      for (const target of targets) {
        const packs = store.copyPack({ ...device, screenId: source }, { ...device, screenId: target })
        if (!packs?.length) return
        for (let j = 1; j <= packs.length; j++) {
          if (!send(packs[j - 1])) return
          progress.value[target] = Math.ceil((j / packs.length) * 100)
          await sleep(SCREEN_WRITE_STEP_MS)
        }
      }
    } finally {
      await sleep(SCREEN_LINGER_MS)
      progress.value = {}
      copying.value = false
    }
  }

  return { copying, progress, copyScreen }
}
