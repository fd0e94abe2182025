import { inject, type Ref, type ToRefs } from 'vue'
import type { StoreGeneric } from 'pinia'
import type { useDataCacheStore } from '@/stores/dataCache'
import type { Req } from '@/ws/cmd'

type DataStore = ReturnType<typeof useDataCacheStore>

/** What the root view hands to every view below it. */
export interface DeviceContext {
  isConnect: Ref<boolean>
  send: (req: Req) => boolean
  dataStore: DataStore
  dataStoreRef: ToRefs<Pick<DataStore, 'DeviceList' | 'CurrentDevice' | 'CurrentUUID' | 'CurrentScreenId' | 'CurrentScreenList' | 'Sett' | 'offline'>>
}

export const ContextNames = {
  isConnect: 'isConnect',
  send: 'send',
  dataStore: 'dataStore',
  dataStoreRef: 'dataStoreRef',
} as const

/** The device stores as the root view provides them. */
export function useDeviceContext(): DeviceContext {
  return {
    isConnect: inject(ContextNames.isConnect) as Ref<boolean>,
    send: inject(ContextNames.send) as (req: Req) => boolean,
    dataStore: inject(ContextNames.dataStore) as DataStore & StoreGeneric,
    dataStoreRef: inject(ContextNames.dataStoreRef) as DeviceContext['dataStoreRef'],
  }
}
