import { getCurrentInstance, onMounted, onUnmounted } from 'vue'

export type Listener = () => void

/** A named list of listeners, called in the order they were added. */
export class EventChannel {
  private listeners: Listener[] = []

  constructor(readonly name: string) {}

  /**
   * Called in a component's setup, the listener is added when the component is
   * mounted and removed when it is unmounted. Called anywhere else it is added
   * at once; the returned function removes it.
   */
  on(listener: Listener): () => void {
    if (!getCurrentInstance()) return this.listen(listener)
    const off = () => this.remove(listener)
    onMounted(() => this.listeners.push(listener))
    onUnmounted(off)
    return off
  }

  /** Adds the listener at once, whatever component is being set up; for stores. */
  listen(listener: Listener): () => void {
    this.listeners.push(listener)
    return () => this.remove(listener)
  }

  private remove(listener: Listener) {
    this.listeners = this.listeners.filter((l) => l !== listener)
  }

  emit(): void {
    for (const listener of [...this.listeners]) listener()
  }
}

/** The server's LAN search has ended. */
export const broadcastDone = new EventChannel('broadcastDone')
