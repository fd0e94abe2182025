import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import XColorRadioGroup from '@/components/controls/XColorRadioGroup.vue'
import XRadioGroup from '@/components/controls/XRadioGroup.vue'
import XSwitch from '@/components/controls/XSwitch.vue'
import { chipFor } from '@/components/controls/colorChip'
import { sopt } from '@/plugins/sopt'

describe('colour chips', () => {
  it.each([
    { name: 'off in any case is the word OFF', colour: 'oFf', chip: { kind: 'text', text: 'OFF' } },
    { name: 'red is pure red', colour: 'Red', chip: { kind: 'fill', colour: 'rgb(255,0,0)' } },
    { name: 'GREEN is pure green, not CSS green', colour: 'GREEN', chip: { kind: 'fill', colour: 'rgb(0,255,0)' } },
    { name: 'blue is pure blue', colour: 'blue', chip: { kind: 'fill', colour: 'rgb(0,0,255)' } },
    { name: 'other names are CSS colour names', colour: 'Magenta', chip: { kind: 'fill', colour: 'Magenta' } },
  ])('$name', ({ colour, chip }) => {
    expect(chipFor(colour)).toEqual(chip)
  })

  it('draws one chip per name whose value is its position', async () => {
    const w = mount(XColorRadioGroup, { props: { value: 1, options: ['Off', 'Red', 'Green', 'Yellow'] } })
    const items = w.findAll('.ant-segmented-item')
    expect(items).toHaveLength(4)
    expect(items[0].text()).toBe('OFF')
    expect(items[1].classes()).toContain('ant-segmented-item-selected')
    await items[3].find('input').trigger('change')
    expect(w.emitted('update:value')).toEqual([[3]])
    expect(w.emitted('change')).toEqual([[3]])
  })
})

describe('radio group', () => {
  const options = sopt([-1, -1, '6500K', '7500K', '9300K', 'User'])

  it('offers only the labels that are not -1, keeping their positions as values', async () => {
    const w = mount(XRadioGroup, { props: { value: 2, options } })
    expect(w.findAll('.ant-radio-button-wrapper').map((b) => b.text())).toEqual(['6500K', '7500K', '9300K', 'User'])
    await w.findAll('input')[3].setValue(true)
    expect(w.emitted('change')).toEqual([[5]])
    expect(w.emitted('update:value')).toEqual([[5]])
  })

  it('raises no change when the chosen option is clicked again', async () => {
    const w = mount(XRadioGroup, { props: { value: 2, options }, attachTo: document.body })
    await w.findAll('input')[0].trigger('click')
    expect(w.emitted('change')).toBeUndefined()
    w.unmount()
  })
})

describe('switch', () => {
  it.each([
    { name: 'turning on gives 1', value: 0, out: 1 },
    { name: 'turning off gives 0', value: 1, out: 0 },
    { name: 'a field never read turns on', value: undefined, out: 1 },
  ])('$name', async ({ value, out }) => {
    const w = mount(XSwitch, { props: { value } })
    await w.find('button').trigger('click')
    expect(w.emitted('update:value')).toEqual([[out]])
    expect(w.emitted('change')).toEqual([[out]])
  })

  it.each([
    { value: 1, on: true },
    { value: 0, on: false },
    { value: undefined, on: false },
  ])('shows $value as on=$on', ({ value, on }) => {
    const w = mount(XSwitch, { props: { value } })
    expect(w.find('button').classes('ant-switch-checked')).toBe(on)
    // Assistive technology and role queries read the state from here.
    expect(w.find('button').attributes('aria-checked')).toBe(String(on))
    expect(w.text()).toContain('ON')
    expect(w.text()).toContain('OFF')
  })
})
