import { ref, shallowRef, type Component } from 'vue'
import { defineStore } from 'pinia'

/** The active entry of the operate area's menu and the panel it shows. */
export const useMenuStore = defineStore('menu', () => {
  const active = ref('')
  const activeIndex = ref(0)
  const activeCom = shallowRef<Component | null>(null)
  return { active, activeIndex, activeCom }
})
