import { ref } from 'vue'
import { defineStore } from 'pinia'
import { getVersion } from '@/api/system'

/** The server's version, fetched once when the store is first used; empty if that fails. */
export const useVersionStore = defineStore('version', () => {
  const version = ref('')
  getVersion()
    .then((res) => {
      version.value = res.data ?? ''
    })
    .catch(() => {})
  return { version }
})
