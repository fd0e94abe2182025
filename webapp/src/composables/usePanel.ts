import { nextTick } from 'vue'
import type { CmdName } from '@/ws/cmd'
import { useDeviceContext } from './deviceContext'

/**
 * What a settings page needs: the current screen's settings record `Sett`,
 * which the page's controls read and assign directly, and `write`, which sends
 * one command's whole data array rebuilt from that record. Nothing is sent
 * while no connection is open, and the page is not told.
 */
export function usePanel() {
  const { send, dataStore, dataStoreRef } = useDeviceContext()

  function write(cmd: CmdName): void {
    const req = dataStore.writePack(cmd)
    if (req) send(req)
  }

  /** `write` once the view has taken the values just assigned. */
  function writeNext(cmd: CmdName): void {
    nextTick(() => write(cmd))
  }

  return { Sett: dataStoreRef.Sett, write, writeNext }
}
