import { nextTick } from 'vue'
import type { Settings } from '@/devices'
import type { CmdName } from '@/ws/cmd'
import { useDeviceContext } from './deviceContext'

/**
 * What a settings page needs: the current screen's settings record `Sett`,
 * which the page's controls read and assign directly, and `write`, which sends
 * one command's whole data array: the monitor's newest values with the
 * operator's changes on top (the store reads the screen first when its values
 * are too old). `extra` holds values for this one write, such as a switch
 * that acts once. Nothing is sent while no connection is open, and the page
 * is not told.
 */
export function usePanel() {
  const { send, dataStore, dataStoreRef } = useDeviceContext()

  function write(cmd: CmdName, extra?: Settings): void {
    dataStore.requestWrite(cmd, extra, send)
  }

  /** `write` once the view has taken the values just assigned. */
  function writeNext(cmd: CmdName, extra?: Settings): void {
    nextTick(() => write(cmd, extra))
  }

  return { Sett: dataStoreRef.Sett, write, writeNext }
}
