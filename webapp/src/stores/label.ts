import { ref } from 'vue'
import { defineStore } from 'pinia'
import * as api from '@/api/system'
import type { Identity } from './dataCache'

/** Labels the operator gave to devices, by device identity; the server keeps them. */
export const useLabelStore = defineStore('label', () => {
  const labels = ref<Record<string, string>>({})

  async function loadLabels() {
    const res = await api.getLabels()
    labels.value = res.data ?? {}
  }

  /** Stores the label on the server, then here; rejects (and keeps the old label) on failure. */
  async function setLabel(id: Identity, text: string) {
    await api.setLabel(id, text)
    labels.value[String(id)] = text
  }

  return { labels, loadLabels, setLabel }
})
