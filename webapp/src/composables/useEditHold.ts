import { ref, watch, type Ref } from 'vue'
import { useEventListener } from '@vueuse/core'

/** An element the operator types into: a text or number box that is not read-only. */
export function isEditable(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled
  if (el instanceof HTMLInputElement) {
    return !el.readOnly && !el.disabled && !['radio', 'checkbox', 'button', 'submit', 'range'].includes(el.type)
  }
  return el.isContentEditable
}

/**
 * Tells `setHolding` while the operator holds a control inside `area`: from a
 * pointer press in it until the pointer is released anywhere (a slider being
 * dragged), and while a text or number box in it has the focus (a value being
 * typed). Replies must not move such a control under the operator's hand.
 */
export function useEditHold(area: Ref<HTMLElement | undefined>, setHolding: (on: boolean) => void) {
  const pressed = ref(false)
  const typing = ref(false)

  useEventListener(area, 'pointerdown', () => (pressed.value = true))
  useEventListener(window, 'pointerup', () => (pressed.value = false))
  useEventListener(window, 'pointercancel', () => (pressed.value = false))
  useEventListener(area, 'focusin', (e: FocusEvent) => (typing.value = isEditable(e.target)))
  useEventListener(area, 'focusout', (e: FocusEvent) => {
    const next = e.relatedTarget
    typing.value = next instanceof Node && !!area.value?.contains(next) && isEditable(next)
  })

  // At once: a reply may arrive in the same task as the press.
  watch([pressed, typing], ([p, t]) => setHolding(p || t), { flush: 'sync' })
  return { pressed, typing }
}
