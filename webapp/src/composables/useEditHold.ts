import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { useEventListener, useMutationObserver } from '@vueuse/core'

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
 * dragged), and while a text or number box in it is being typed into (a value
 * being typed). Replies must not move such a control under the operator's hand.
 *
 * Typing ends on Enter, when the box loses the focus, and when the box leaves
 * the page: Firefox and Safari report no focus change for a focused element
 * that is removed, and confirming a box with Enter often removes it. The hold
 * also ends when the area itself goes away.
 */
export function useEditHold(area: Ref<HTMLElement | undefined>, setHolding: (on: boolean) => void) {
  const pressed = ref(false)
  const typing = ref(false)
  // The box being typed into.
  let box: HTMLElement | null = null

  function startTyping(el: EventTarget | null) {
    typing.value = isEditable(el)
    box = typing.value ? (el as HTMLElement) : null
  }
  function stopTyping() {
    typing.value = false
    box = null
  }

  useEventListener(area, 'pointerdown', () => (pressed.value = true))
  useEventListener(window, 'pointerup', () => (pressed.value = false))
  useEventListener(window, 'pointercancel', () => (pressed.value = false))
  useEventListener(area, 'focusin', (e: FocusEvent) => startTyping(e.target))
  useEventListener(area, 'focusout', (e: FocusEvent) => {
    const next = e.relatedTarget
    if (next instanceof Node && area.value?.contains(next)) startTyping(next)
    else stopTyping()
  })
  useEventListener(area, 'keydown', (e: KeyboardEvent) => {
    if (e.key === 'Enter') stopTyping()
    // Typing again into the box that Enter confirmed holds it again.
    else if (!typing.value && isEditable(e.target)) startTyping(e.target)
  })
  useMutationObserver(
    area,
    () => {
      if (box && !box.isConnected) stopTyping()
    },
    { childList: true, subtree: true },
  )

  // At once: a reply may arrive in the same task as the press.
  watch([pressed, typing], ([p, t]) => setHolding(p || t), { flush: 'sync' })
  onBeforeUnmount(() => {
    pressed.value = false
    stopTyping()
  })
  return { pressed, typing }
}
