import type { Settings } from '../codec'

/**
 * Makes `name` a read-only field of `state` computed from its other fields on
 * every access, so that it follows a page's own change of those fields as well
 * as each "read" reply. Reading through a reactive proxy tracks the fields the
 * computation touches. The field is not enumerable: it is no state of its
 * own, so copies and key listings leave it out. A plain value left in its
 * place is replaced by the computed field again.
 */
export function defineDerived(state: Settings, name: string, compute: (s: Settings) => boolean): void {
  const own = Object.getOwnPropertyDescriptor(state, name)
  if (own?.get) return
  Object.defineProperty(state, name, {
    get(this: Settings) {
      return compute(this)
    },
    enumerable: false,
    configurable: true,
  })
}
