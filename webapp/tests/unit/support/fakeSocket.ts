/** A stand-in for the browser's WebSocket: records what is sent and lets a
 * test play the server (open, messages, close). */
export class FakeWebSocket {
  static instances: FakeWebSocket[] = []
  static readonly CONNECTING = 0
  static readonly OPEN = 1
  static readonly CLOSING = 2
  static readonly CLOSED = 3

  readonly url: string
  binaryType = 'blob'
  readyState = FakeWebSocket.CONNECTING
  sent: unknown[] = []
  onopen: ((ev: unknown) => void) | null = null
  onclose: ((ev: unknown) => void) | null = null
  onerror: ((ev: unknown) => void) | null = null
  onmessage: ((ev: { data: unknown }) => void) | null = null

  constructor(url: string) {
    this.url = url
    FakeWebSocket.instances.push(this)
  }

  static get last(): FakeWebSocket {
    return FakeWebSocket.instances[FakeWebSocket.instances.length - 1]
  }

  static reset() {
    FakeWebSocket.instances = []
  }

  /** Plays the monitors: the reply to each request sent, if any, and how late it comes. */
  answer: ((req: Record<string, unknown>) => object | undefined) | null = null
  answerDelayMs = 10

  send(data: unknown) {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('not open')
    this.sent.push(data)
    const r = this.answer?.(JSON.parse(new TextDecoder().decode(data as Uint8Array)))
    if (r) setTimeout(() => this.readyState === FakeWebSocket.OPEN && this.reply(r), this.answerDelayMs)
  }

  /** The requests sent so far, decoded from their binary messages. */
  get requests(): Record<string, unknown>[] {
    return this.sent.map((d) => JSON.parse(new TextDecoder().decode(d as Uint8Array)))
  }

  close() {
    if (this.readyState === FakeWebSocket.CLOSED) return
    this.serverClose()
  }

  serverOpen() {
    this.readyState = FakeWebSocket.OPEN
    this.onopen?.({})
  }

  serverError() {
    this.onerror?.({})
  }

  serverClose() {
    this.readyState = FakeWebSocket.CLOSED
    this.onclose?.({})
  }

  /** Delivers a reply as the server does: UTF-8 JSON in a binary message. */
  reply(resp: object) {
    this.onmessage?.({ data: new TextEncoder().encode(JSON.stringify(resp)).buffer })
  }

  replyRaw(data: unknown) {
    this.onmessage?.({ data })
  }
}
