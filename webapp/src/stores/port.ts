import { ref, watch } from 'vue'
import { defineStore } from 'pinia'
import { useLocalStorage } from '@vueuse/core'
import { notify } from '@/composables/notify'
import { t } from '@/i18n'
import { broadcastDone, searchAnswered } from '@/ws/eventChannel'
import type { PortMode } from '@/ws/cmd'
import { searchPack } from './packs'
import { useWsStore } from './ws'

/** Addresses swept on the serial line, and the pause after each request. */
export const RS422_FIRST = 1
export const RS422_LAST = 126
export const RS422_STEP_MS = 50
/** A LAN search ends after this long even when the server's closing reply never comes. */
export const LAN_SEARCH_MS = 5000
/** How long a search for a typed address waits for an answer before saying there was none. */
export const ADDRESS_ANSWER_MS = 3000
/** How many typed addresses that answered are kept to be searched again. */
export const REMEMBERED_ADDRESSES = 16
/** How long a message about a search that found nothing stays: long enough to read its advice. */
export const NOTHING_FOUND_MS = 8000

/** The messages of a search that found nothing; each says what to try. */
export const NothingFound = {
  address: 'No answer from {ip}. Check that the monitor is on and that the address is right, then search again.',
  broadcast:
    "No device answered the search. Type the monitor's IP address into the search field and press Enter, or check that it is on this network.",
  serial: 'No device answered on {port}. Check the cable, the port name and the baud rate, then search again.',
} as const

/** The message key of each kind of search that found nothing: one line per kind. */
const NOTHING_FOUND_KEY = {
  address: 'nothing-found-address',
  broadcast: 'nothing-found-broadcast',
  serial: 'nothing-found-serial',
} as const satisfies Record<keyof typeof NothingFound, string>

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

  // Typed addresses that answered ("searchAddresses" in local storage),
  // newest first: a broadcast does not reach them (another subnet, a
  // loopback address), so each new LAN search asks them again.
  const addresses = useLocalStorage<string[]>('searchAddresses', [])
  if (!Array.isArray(addresses.value)) addresses.value = []

  function rememberAddress(ip: string) {
    addresses.value = [ip, ...addresses.value.filter((a) => a !== ip)].slice(0, REMEMBERED_ADDRESSES)
  }

  // Answers since the running search (broadcast or sweep) began.
  let answers = 0
  // The search for a typed address: the address, the answers since it was
  // sent, and the time it has to answer.
  let awaited: string | undefined
  let awaitedAnswers = 0
  let awaitTimer: ReturnType<typeof setTimeout> | undefined

  searchAnswered.listen((id) => {
    answers++
    awaitedAnswers++
    // A device answered after all (its typed address, as the message advises):
    // "no device answered" no longer holds and would stay for seconds more.
    notify.dismiss('warning', NOTHING_FOUND_KEY.broadcast)
    // Its own answer ends the wait; another's (a typed subnet broadcast
    // address is answered from the devices' own addresses) still counts.
    if (awaited !== undefined && awaitedAnswers === 1) rememberAddress(awaited)
    if (id === awaited) stopAwaiting()
  })

  function stopAwaiting() {
    clearTimeout(awaitTimer)
    awaitTimer = undefined
    awaited = undefined
  }

  const connected = () => useWsStore().isConnect

  // One line per kind: a repeat of the same search stacks with a count,
  // another kind's message never takes that count over.
  function nothingFound(kind: keyof typeof NothingFound, text: string) {
    notify.warning(text, NOTHING_FOUND_KEY[kind], NOTHING_FOUND_MS)
  }

  function endLanSearch() {
    const wasSearching = searching.value && lanSearchTimer !== undefined
    clearTimeout(lanSearchTimer)
    lanSearchTimer = undefined
    searching.value = false
    if (wasSearching && answers === 0 && connected()) nothingFound('broadcast', t(NothingFound.broadcast))
  }

  // The server ends each LAN search with a "broadcast" reply; the timer ends
  // one whose reply is lost.
  broadcastDone.listen(endLanSearch)

  // A search cut short by the connection's end found nothing to report.
  watch(connected, (up) => {
    if (up) return
    stopAwaiting()
    clearTimeout(lanSearchTimer)
    lanSearchTimer = undefined
  })

  function wsConnect() {
    const ws = useWsStore()
    if (ws.isConnect) {
      ws.disconnect()
      return
    }
    const url = wsUrl(window.location, portMode.value, (comName.value ?? '').trim(), baudRate.value)
    if (url) ws.connect(url)
  }

  function sendSearch(deviceId: number) {
    const req = searchPack({ deviceId, screenId: 0 })
    if (!useWsStore().send(req)) throw new NotSent()
  }

  /** Searches one LAN address; says so when nothing answers in time. */
  function searchAddress(ip: string) {
    if (!useWsStore().send(searchPack({ deviceId: 255, screenId: 0, ip }))) return
    notify.info(t('Waiting for response'))
    stopAwaiting()
    awaited = ip
    awaitedAnswers = 0
    awaitTimer = setTimeout(() => {
      stopAwaiting()
      if (awaitedAnswers === 0 && connected()) nothingFound('address', t(NothingFound.address, { ip }))
    }, ADDRESS_ANSWER_MS)
  }

  async function search() {
    answers = 0
    try {
      if (portMode.value === 'lan') {
        sendSearch(255)
        // Quietly: an address that no longer answers is no news at every opening.
        for (const ip of addresses.value) useWsStore().send(searchPack({ deviceId: 255, screenId: 0, ip }))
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
        if (answers === 0 && connected()) nothingFound('serial', t(NothingFound.serial, { port: comName.value }))
      }
    } catch {
      searching.value = false
    }
  }

  return { portMode, comName, baudRate, searching, searchingPercent, addresses, wsConnect, search, searchAddress }
})
