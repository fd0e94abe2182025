import { h } from 'vue'
import { Badge, message } from 'ant-design-vue'
import { CheckCircleFilled, CloseCircleFilled, InfoCircleFilled } from '@ant-design/icons-vue'

export type NotifyLevel = 'success' | 'info' | 'error' | 'warning'

export const LevelColours: Record<NotifyLevel, string> = {
  info: '#2876e5',
  success: '#52c41a',
  error: '#ff4d4f',
  warning: '#faad14',
}

/** Where messages are drawn: one line per identity, replaced in place. */
export interface MessageSurface {
  show(id: string, level: NotifyLevel, count: number, text: string): void
  close(id: string): void
}

const LevelIcons = {
  success: CheckCircleFilled,
  info: InfoCircleFilled,
  error: CloseCircleFilled,
  warning: CloseCircleFilled,
}

/** The UI kit's message service; lines stay until `close`, the timing is ours. */
export const kitSurface: MessageSurface = {
  show(id, level, count, text) {
    const colour = LevelColours[level]
    const lead =
      count > 1
        ? h(Badge, { count, color: colour, overflowCount: 999, style: { marginRight: '8px' } })
        : h(LevelIcons[level], { style: { color: colour } })
    message.open({
      key: id,
      duration: 0,
      content: () => h('span', { class: 'notify-row' }, [lead, h('span', text)]),
    })
  },
  close(id) {
    message.destroy(id)
  },
}

export type NotifyFn = (content: string, key?: string | number, duration?: number) => void

export interface Notify {
  success: NotifyFn
  info: NotifyFn
  error: NotifyFn
  warning: NotifyFn
  /** How many messages of this level and key are stacked on screen now (0: none). */
  count(level: NotifyLevel, key?: string | number): number
  /** Closes the line of this level and key now, if it shows: for a message that no longer holds. */
  dismiss(level: NotifyLevel, key?: string | number): void
}

/**
 * Messages to the user. Repeats of one level and key stack into one line with
 * a counter; the line closes when no repeat has come for the duration.
 */
export function createNotify(surface: MessageSurface): Notify {
  const stacks = new Map<string, { count: number; timer: ReturnType<typeof setTimeout> | undefined }>()

  const identity = (level: NotifyLevel, key: string | number = 'default') => `${level}_${key}`

  function show(level: NotifyLevel, content: string, key: string | number = 'default', duration = 1500) {
    const id = identity(level, key)
    const stack = stacks.get(id) ?? { count: 0, timer: undefined }
    stacks.set(id, stack)
    stack.count += 1
    clearTimeout(stack.timer)
    surface.show(id, level, stack.count, content)
    stack.timer = setTimeout(() => {
      stacks.delete(id)
      surface.close(id)
    }, duration)
  }

  return {
    success: (c, k, d) => show('success', c, k, d),
    info: (c, k, d) => show('info', c, k, d),
    error: (c, k, d) => show('error', c, k, d),
    warning: (c, k, d) => show('warning', c, k, d),
    count: (level, key) => stacks.get(identity(level, key))?.count ?? 0,
    dismiss(level, key) {
      const id = identity(level, key)
      const stack = stacks.get(id)
      if (!stack) return
      clearTimeout(stack.timer)
      stacks.delete(id)
      surface.close(id)
    },
  }
}

export const notify = createNotify(kitSurface)
