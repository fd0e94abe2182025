import { vi } from 'vitest'
import { useWsStore } from '@/stores/ws'
import { FakeWebSocket } from './fakeSocket'

/** Opens the ws store's connection on a fake socket (fake timers must be on). */
export function connectFake(url = 'ws://h/lan'): FakeWebSocket {
  useWsStore().connect(url)
  vi.advanceTimersByTime(800)
  const sock = FakeWebSocket.last
  sock.serverOpen()
  vi.advanceTimersByTime(500)
  return sock
}
