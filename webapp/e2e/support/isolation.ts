import { networkInterfaces } from 'node:os'

/**
 * True when this process sees no network but loopback (and the 10.77.0.0/16
 * test hosts our tests make). Connecting over LAN starts a broadcast search,
 * so the server must never run in the machine's own network.
 */
export function isolatedNetwork(): boolean {
  for (const addrs of Object.values(networkInterfaces())) {
    for (const a of addrs ?? []) {
      if (a.internal || a.family !== 'IPv4') continue
      if (a.address.startsWith('10.77.')) continue
      return false
    }
  }
  return true
}

export function requireIsolation() {
  if (!isolatedNetwork()) {
    throw new Error('not in a private network namespace: run through script/test or unshare --net')
  }
}
