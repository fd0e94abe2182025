import { nextTick, type Ref } from 'vue'
import type { DeviceCode, DeviceRecord } from '@/devices/records'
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
 *
 * `code` is the device code the page is made for: `Sett` has that code's
 * record type, so a field the code's layouts do not name does not compile.
 * The store hands over the record of the device open, and a page is only
 * shown for a device of its own code.
 */
export function usePanel<C extends DeviceCode>(code: C) {
  const { send, dataStore, dataStoreRef } = useDeviceContext()

  function write(cmd: CmdName, extra?: Partial<DeviceRecord<C>>): void {
    dataStore.requestWrite(cmd, extra, send)
  }

  /** `write` once the view has taken the values just assigned. */
  function writeNext(cmd: CmdName, extra?: Partial<DeviceRecord<C>>): void {
    nextTick(() => write(cmd, extra))
  }

  void code
  return { Sett: dataStoreRef.Sett as unknown as Ref<DeviceRecord<C>>, write, writeNext }
}
