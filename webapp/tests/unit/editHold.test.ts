import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { isEditable, useEditHold } from '@/composables/useEditHold'

describe('what counts as typing', () => {
  it.each([
    { name: 'a text box', html: '<input type="text">', editable: true },
    { name: 'a number box', html: '<input role="spinbutton">', editable: true },
    { name: 'a read-only box at rest', html: '<input readonly>', editable: false },
    { name: 'a radio button', html: '<input type="radio">', editable: false },
    { name: 'a check box', html: '<input type="checkbox">', editable: false },
    { name: 'a text area', html: '<textarea></textarea>', editable: true },
    { name: 'a button', html: '<button></button>', editable: false },
  ])('$name: $editable', ({ html, editable }) => {
    const host = document.createElement('div')
    host.innerHTML = html
    expect(isEditable(host.firstElementChild)).toBe(editable)
  })
})

describe('holding a control of the panel', () => {
  let wrapper: ReturnType<typeof mount> | undefined
  afterEach(() => wrapper?.unmount())

  // The listeners are attached once the panel is drawn.
  async function panel() {
    const calls: boolean[] = []
    const Panel = defineComponent(() => {
      const area = ref<HTMLElement>()
      useEditHold(area, (on) => calls.push(on))
      return () =>
        h('div', [h('div', { ref: area, class: 'area' }, [h('input', { class: 'box' }), h('input', { type: 'radio', class: 'radio' })]), h('button', { class: 'outside' })])
    })
    wrapper = mount(Panel, { attachTo: document.body })
    await wrapper.vm.$nextTick()
    return { w: wrapper, calls }
  }

  it('holds from a press in the panel until the release anywhere', async () => {
    const { w, calls } = await panel()
    w.find('.box').element.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(calls).toEqual([true])
    window.dispatchEvent(new Event('pointerup'))
    expect(calls).toEqual([true, false])
  })

  it('holds while a box of the panel has the focus, not a radio button', async () => {
    const { w, calls } = await panel()
    await w.find('.radio').trigger('focusin')
    expect(calls).toEqual([])
    await w.find('.box').trigger('focusin')
    await w.find('.box').trigger('focusout')
    expect(calls).toEqual([true, false])
  })

  it('a press outside the panel holds nothing', async () => {
    const { w, calls } = await panel()
    w.find('.outside').element.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(calls).toEqual([])
  })

  // Firefox and Safari send no focusout for a focused box that is removed:
  // the panel here removes the box without one, as they do.
  it.each([
    { name: 'Enter in the box', end: async (o: Ended) => o.box().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })) },
    { name: 'the box leaving the page', end: async (o: Ended) => o.removeBox() },
    { name: 'the panel going away', end: async (o: Ended) => o.unmount() },
  ])('typing ends on $name', async ({ end }) => {
    const calls: boolean[] = []
    const shown = ref(true)
    const Panel = defineComponent(() => {
      const area = ref<HTMLElement>()
      useEditHold(area, (on) => calls.push(on))
      return () => h('div', { ref: area }, shown.value ? [h('input', { class: 'box' })] : [])
    })
    wrapper = mount(Panel, { attachTo: document.body })
    await nextTick()
    const box = () => wrapper!.find('.box').element
    box().dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    expect(calls).toEqual([true])
    await end({
      box,
      removeBox: async () => {
        shown.value = false
        await nextTick()
        // The observer reports removals in a microtask after the change.
        await new Promise((r) => setTimeout(r, 0))
      },
      unmount: async () => {
        wrapper!.unmount()
        wrapper = undefined
      },
    })
    expect(calls).toEqual([true, false])
  })
})

interface Ended {
  box: () => Element
  removeBox: () => Promise<void>
  unmount: () => Promise<void>
}
