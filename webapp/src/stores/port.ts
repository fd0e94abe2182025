import { ref } from 'vue'
import { defineStore } from 'pinia'
import { broadcastDone } from '@/ws/eventChannel'
import type { PortMode } from '@/ws/cmd'
import { searchPack } from './packs'
import { useWsStore } from './ws'

/** Addresses swept on the serial line, and the pause after each request. */
export const RS422_FIRST = 1
export const RS422_LAST = 126
export const RS422_STEP_MS = 50
/** A LAN search ends after this long even when the server's closing reply never comes. */
export const LAN_SEARCH_MS = 5000

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** The URL of the server's WebSocket for a transport; undefined for an unknown one. */
export function wsUrl(
  loc: { protocol: string; host: string },
  mode: string,
  comName: string,
  baudRate: number,
): string | undefined {
  const base = `${loc.protocol === 'https:' ? 'wss://' : 'ws://'}${loc.host}`
  if (mode === 'lan') return `${base}/lan`
  if (mode === 'rs422') {
    const query = new URLSearchParams({ name: comName, baudRate: String(baudRate) })
    return `${base}/rs422?${query.toString()}`
  }
  return undefined
}

class NotSent extends Error {}

/** The transport, the serial port settings and the device search. */
export const usePortStore = defineStore('port', () => {
  const portMode = ref<PortMode>('lan')
  const comName = ref('')
  const baudRate = ref(38400)
  const searching = ref(false)
  const searchingPercent = ref(0)

  let lanSearchTimer: ReturnType<typeof setTimeout> | undefined

  function endLanSearch() {
    clearTimeout(lanSearchTimer)
    lanSearchTimer = undefined
    searching.value = false
  }

  // The server ends each LAN search with a "broadcast" reply; the timer ends
  // one whose reply is lost.
  broadcastDone.listen(endLanSearch)

  function wsConnect() {
    const ws = useWsStore()
    if (ws.isConnect) {
      ws.disconnect()
      return
    }
    const url = wsUrl(window.location, portMode.value, comName.value, baudRate.value)
    if (url) ws.connect(url)
  }

  function sendSearch(deviceId: number) {
    const req = searchPack({ deviceId, screenId: 0 })
    if (!useWsStore().send(req)) throw new NotSent()
  }

  async function search() {
    try {
      if (portMode.value === 'lan') {
        sendSearch(255)
        searching.value = true
        clearTimeout(lanSearchTimer)
        lanSearchTimer = setTimeout(endLanSearch, LAN_SEARCH_MS)
      } else if (portMode.value === 'rs422') {
        searchingPercent.value = 0
        searching.value = true
        for (let m = RS422_FIRST; m <= RS422_LAST; m++) {
          sendSearch(m)
          searchingPercent.value = Math.ceil(((m - RS422_FIRST) / (RS422_LAST - RS422_FIRST)) * 100)
          await sleep(RS422_STEP_MS)
        }
        searching.value = false
      }
    } catch {
      searching.value = false
    }
  }

  return { portMode, comName, baudRate, searching, searchingPercent, wsConnect, search }
})
