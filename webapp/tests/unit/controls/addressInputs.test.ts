import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref, type Component } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { Form, FormItem } from 'ant-design-vue'
import IpInput from '@/components/form/IpInput.vue'
import MacInput from '@/components/form/MacInput.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function mountBound(component: typeof IpInput | typeof MacInput, value = '', props: Record<string, unknown> = {}) {
  wrapper = mount(component, {
    props: { value, 'onUpdate:value': (v: string) => wrapper!.setProps({ value: v }), ...props },
    attachTo: document.body,
  })
  return wrapper
}

const boxes = (w: VueWrapper) => w.findAll('input').map((b) => b.element as HTMLInputElement)
const texts = (w: VueWrapper) => boxes(w).map((b) => b.value)
/** The bound value, as the owner last received it. */
const bound = (w: VueWrapper) => (w.props() as { value?: string }).value

const focusedIndex = (w: VueWrapper) => boxes(w).indexOf(document.activeElement as HTMLInputElement)

/** Types characters one at a time into whichever box has the focus, as a keyboard would. */
async function typeKeys(keys: string) {
  for (const key of keys) {
    const box = document.activeElement as HTMLInputElement
    const max = Number(box.getAttribute('maxlength'))
    const selected = box.selectionStart !== box.selectionEnd
    if (selected) box.value = ''
    if (box.value.length < max) box.value += key
    box.dispatchEvent(new Event('input', { bubbles: true }))
    await flushPromises()
  }
}

async function press(w: VueWrapper, index: number, key: string) {
  await w.findAll('input')[index].trigger('keydown', { key })
  await flushPromises()
}

function focus(w: VueWrapper, index: number) {
  boxes(w)[index].focus()
}

describe('IpInput', () => {
  it('draws four boxes of three characters with dots between', () => {
    const w = mountBound(IpInput)
    expect(boxes(w)).toHaveLength(4)
    expect(boxes(w).every((b) => b.maxLength === 3)).toBe(true)
    expect(w.findAll('.boxed-input__separator').map((s) => s.text())).toEqual(['.', '.', '.'])
  })

  it('typing 1 9 2 1 6 8 fills the first box and moves on to the second', async () => {
    const w = mountBound(IpInput)
    focus(w, 0)
    await typeKeys('192168')
    expect(texts(w)).toEqual(['192', '168', '', ''])
    expect(focusedIndex(w)).toBe(2)
    expect(bound(w)).toBe('192.168..')
  })

  it('a short part keeps the focus in its box; the range is the form\'s to check', async () => {
    const w = mountBound(IpInput)
    focus(w, 0)
    await typeKeys('10077012')
    expect(bound(w)).toBe('100.770.12.')
    expect(focusedIndex(w)).toBe(2)
  })

  it.each([
    { name: 'letters', typed: 'a' },
    { name: 'a dot', typed: '.' },
    { name: 'a minus sign', typed: '-' },
  ])('keeps only digits: $name leave the box as it was', async ({ typed }) => {
    const w = mountBound(IpInput)
    focus(w, 0)
    await typeKeys(`1${typed}`)
    expect(texts(w)[0]).toBe('1')
    expect(bound(w)).toBe('1...')
  })

  it('the last box never hands the focus on', async () => {
    const w = mountBound(IpInput)
    focus(w, 3)
    await typeKeys('255')
    expect(focusedIndex(w)).toBe(3)
  })

  it('tells the enclosing form item of every change so that its checks run', async () => {
    const checked: string[] = []
    const Host = defineComponent(() => {
      const model = ref({ IP: '' })
      const rules = {
        IP: [{ validator: (_: unknown, v: string) => (checked.push(v), Promise.resolve()), trigger: 'change' }],
      }
      return () =>
        h(Form as Component, { model: model.value, rules }, () =>
          h(FormItem as Component, { name: 'IP', label: 'IP' }, () =>
            h(IpInput, { value: model.value.IP, 'onUpdate:value': (v: string) => (model.value.IP = v) }),
          ),
        )
    })
    wrapper = mount(Host, { attachTo: document.body })
    focus(wrapper, 0)
    await typeKeys('12')
    await flushPromises()
    expect(checked).toEqual(['1...', '12...'])
  })
})

describe('MacInput', () => {
  it('typing a and b leaves AB in the first box and moves to the second', async () => {
    const w = mountBound(MacInput)
    focus(w, 0)
    await typeKeys('ab')
    expect(texts(w)[0]).toBe('AB')
    expect(focusedIndex(w)).toBe(1)
    expect(bound(w)).toBe('AB:::::')
  })

  it.each([
    { name: 'g', typed: 'g' },
    { name: 'a colon', typed: ':' },
  ])('typing $name changes nothing', async ({ typed }) => {
    const w = mountBound(MacInput)
    focus(w, 0)
    await typeKeys(typed)
    expect(texts(w)[0]).toBe('')
  })

  it('a box left with one digit gets a leading zero', async () => {
    const w = mountBound(MacInput)
    focus(w, 0)
    await typeKeys('5')
    boxes(w)[0].blur()
    await w.findAll('input')[0].trigger('blur')
    await flushPromises()
    expect(texts(w)[0]).toBe('05')
    expect(bound(w)).toBe('05:::::')
  })

  it('a value set from outside is split into the boxes', async () => {
    const w = mountBound(MacInput, '0A:1B:2C:3D:4E:5F')
    expect(texts(w)).toEqual(['0A', '1B', '2C', '3D', '4E', '5F'])
    await w.setProps({ value: 'aa:bb' })
    expect(texts(w)).toEqual(['AA', 'BB', '', '', '', ''])
  })

  it('draws - between the boxes but joins the value with :', async () => {
    const w = mountBound(MacInput)
    expect(w.findAll('.boxed-input__separator').map((s) => s.text())).toEqual(['-', '-', '-', '-', '-'])
    focus(w, 0)
    await typeKeys('0a1b2c3d4e5f')
    expect(bound(w)).toBe('0A:1B:2C:3D:4E:5F')
  })

  it('marks every box on an error status', () => {
    const w = mountBound(MacInput, '', { status: 'error' })
    expect(boxes(w).every((b) => b.getAttribute('aria-invalid') === 'true')).toBe(true)
  })
})

describe('going back with Backspace or Delete', () => {
  it.each([
    { name: 'IpInput with Backspace', component: IpInput, key: 'Backspace' },
    { name: 'MacInput with Delete', component: MacInput, key: 'Delete' },
  ])('$name: the first press in an empty box arms it, the second moves back', async ({ component, key }) => {
    const w = mountBound(component)
    focus(w, 2)
    await press(w, 2, key)
    expect(focusedIndex(w)).toBe(2)
    await press(w, 2, key)
    expect(focusedIndex(w)).toBe(1)
  })

  it('a box emptied with Backspace is already armed', async () => {
    const w = mountBound(IpInput)
    focus(w, 1)
    await typeKeys('7')
    await press(w, 1, 'Backspace')
    const box = boxes(w)[1]
    box.value = ''
    box.dispatchEvent(new Event('input', { bubbles: true }))
    await nextTick()
    await press(w, 1, 'Backspace')
    expect(focusedIndex(w)).toBe(0)
  })

  it('nothing moves from the first box', async () => {
    const w = mountBound(IpInput)
    focus(w, 0)
    await press(w, 0, 'Backspace')
    await press(w, 0, 'Backspace')
    expect(focusedIndex(w)).toBe(0)
  })

  it('other keys in an empty box do not move', async () => {
    const w = mountBound(IpInput)
    focus(w, 2)
    await press(w, 2, 'ArrowLeft')
    await press(w, 2, 'ArrowLeft')
    expect(focusedIndex(w)).toBe(2)
  })
})
