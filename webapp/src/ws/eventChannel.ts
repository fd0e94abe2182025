import { getCurrentInstance, onMounted, onUnmounted } from 'vue'

export type Listener<T = void> = (value: T) => void

/** A named list of listeners, called in the order they were added. */
export class EventChannel<T = void> {
  private listeners: Listener<T>[] = []

  constructor(readonly name: string) {}

  /**
   * Called in a component's setup, the listener is added when the component is
   * mounted and removed when it is unmounted. Called anywhere else it is added
   * at once; the returned function removes it.
   */
  on(listener: Listener<T>): () => void {
    if (!getCurrentInstance()) return this.listen(listener)
    const off = () => this.remove(listener)
    onMounted(() => this.listeners.push(listener))
    onUnmounted(off)
    return off
  }

  /** Adds the listener at once, whatever component is being set up; for stores. */
  listen(listener: Listener<T>): () => void {
    this.listeners.push(listener)
    return () => this.remove(listener)
  }

  private remove(listener: Listener<T>) {
    this.listeners = this.listeners.filter((l) => l !== listener)
  }

  emit(value: T): void {
    for (const listener of [...this.listeners]) listener(value)
  }
}

/** The server's LAN search has ended. */
export const broadcastDone = new EventChannel('broadcastDone')

/** A device answered a search: its identity (IP address, or address on the serial line). */
export const searchAnswered = new EventChannel<string>('searchAnswered')
