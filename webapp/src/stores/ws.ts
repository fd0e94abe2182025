import { computed, ref, shallowRef } from 'vue'
import { defineStore } from 'pinia'
import { serverAnswers } from '@/api/system'
import { notify } from '@/composables/notify'
import { t } from '@/i18n'
import { serverText } from '@/i18n/serverTexts'
import { broadcastDone } from '@/ws/eventChannel'
import type { Req, Resp } from '@/ws/cmd'

/** Wait before the socket is created, and after it opens before it is used. */
export const OPEN_DELAY_MS = 800
export const SETTLE_MS = 500
/** How long the page says that Corvane no longer answers at its address. */
export const SERVER_GONE_MS = 10_000

/** What the device state does with the traffic (the data cache store attaches itself). */
export interface WsListener {
  /** A successful reply other than the end of a LAN search. */
  reply(resp: Resp): void
  /** A request that went out. */
  sent(req: Req): void
  /** The connection ended, or was never made. */
  closed(): void
}

const encoder = new TextEncoder()
const decoder = new TextDecoder()

/**
 * The one WebSocket to the server. A socket is held (and `send` works) only
 * after it has been open for the settling time; every close forgets all
 * device state. A connection that cannot be made says "Connection failed",
 * one that the server or the network ends says "Connection lost"; when then
 * Corvane itself no longer answers at the page's address (stopped, restarted
 * elsewhere), the message says that instead.
 */
export const useWsStore = defineStore('ws', () => {
  const socket = shallowRef<WebSocket | null>(null)
  const connecting = ref(false)
  const isConnect = computed(() => socket.value !== null)

  // The socket being opened or settling, and its timers.
  let pending: WebSocket | null = null
  let openTimer: ReturnType<typeof setTimeout> | undefined
  let settleTimer: ReturnType<typeof setTimeout> | undefined
  // The socket that the operator closed: its end is no failure.
  let closing: WebSocket | null = null
  let listener: WsListener | null = null

  function attach(l: WsListener) {
    listener = l
  }

  function receive(raw: unknown) {
    let resp: Resp
    try {
      const text = typeof raw === 'string' ? raw : decoder.decode(raw as ArrayBuffer)
      resp = JSON.parse(text)
    } catch {
      return
    }
    if (!resp || typeof resp !== 'object') return
    if (resp.code !== 200) {
      notify.error(serverText(String(resp.message ?? '')))
    } else if (resp.cmd === 'broadcast') {
      broadcastDone.emit()
    } else {
      listener?.reply(resp)
    }
  }

  function closed(ws: WebSocket) {
    // A socket that was already replaced has been accounted for.
    if (ws !== pending && ws !== socket.value) return
    const wasHeld = ws === socket.value
    clearTimeout(settleTimer)
    pending = null
    socket.value = null
    connecting.value = false
    if (closing !== ws) {
      notify.error(t(wasHeld ? 'Connection lost' : 'Connection failed'), 'connection', 4000)
      void sayWhenServerGone()
    }
    closing = null
    listener?.closed()
  }

  async function sayWhenServerGone() {
    if (await serverAnswers()) return
    notify.error(t('Corvane is not running at this address'), 'connection', SERVER_GONE_MS)
  }

  function open(url: string) {
    const ws = new WebSocket(url)
    ws.binaryType = 'arraybuffer'
    pending = ws
    ws.onopen = () => {
      settleTimer = setTimeout(() => {
        if (pending !== ws) return
        pending = null
        connecting.value = false
        socket.value = ws
      }, SETTLE_MS)
    }
    ws.onerror = () => {
      if (ws === pending) connecting.value = false
    }
    ws.onclose = () => closed(ws)
    ws.onmessage = (ev) => receive(ev.data)
  }

  function connect(url: string) {
    if (connecting.value) return
    const held = socket.value
    if (held) {
      closing = held
      closed(held)
      held.close()
    }
    // A socket that failed while opening but has not reported its close yet.
    const stale = pending
    pending = null
    stale?.close()
    connecting.value = true
    clearTimeout(openTimer)
    openTimer = setTimeout(() => open(url), OPEN_DELAY_MS)
  }

  function disconnect() {
    closing = socket.value
    socket.value?.close()
  }

  /** Sends the request as UTF-8 JSON in one binary message; false when no socket is held. */
  function send(req: Req): boolean {
    const ws = socket.value
    if (!ws) return false
    try {
      ws.send(encoder.encode(JSON.stringify(req)))
    } catch {
      return false
    }
    listener?.sent(req)
    return true
  }

  return { connecting, isConnect, connect, disconnect, send, attach }
})
