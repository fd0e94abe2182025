import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { storeToRefs } from 'pinia'
import type { Component } from 'vue'
import { i18n } from '@/i18n'
import { soptPlugin } from '@/plugins/sopt'
import { useDataCacheStore } from '@/stores/dataCache'
import { useWsStore } from '@/stores/ws'

/** Mounts a view below what the root view provides, using the active Pinia. */
export function mountWithStores(component: Component, options: ComponentMountingOptions<any> = {}) {
  const ws = useWsStore()
  const dataStore = useDataCacheStore()
  return mount(component as any, {
    attachTo: document.body,
    ...options,
    global: {
      plugins: [i18n, soptPlugin],
      provide: {
        langdraw: true,
        isConnect: storeToRefs(ws).isConnect,
        send: ws.send,
        dataStore,
        dataStoreRef: storeToRefs(dataStore),
      },
      ...options.global,
    },
  })
}
