import { describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { i18n } from '@/i18n'
import UMDBlock from '@/components/umd/UMDBlock.vue'
import UMDLabelEditor from '@/components/umd/UMDLabelEditor.vue'
import { packUMDText } from '@/components/umd/umdText'

const bytes = (text: string) => [...text].map((c) => c.charCodeAt(0))
const padded = (head: number[]) => [...head, ...new Array(16 - head.length).fill(0)]

function mountEditor(props: Record<string, unknown> = {}) {
  return mount(UMDLabelEditor, { props, global: { plugins: [i18n] }, attachTo: document.body })
}

const textBox = (w: VueWrapper) => w.find('.ant-tabs-tabpane-active input[aria-label="UMD Data"]')

async function type(w: VueWrapper, text: string) {
  await textBox(w).setValue(text)
}

async function confirmWithEnter(w: VueWrapper) {
  await textBox(w).trigger('keyup', { key: 'Enter', keyCode: 13 })
}

async function openTab(w: VueWrapper, name: string) {
  const tab = w.findAll('[role="tab"]').find((t) => t.text() === name)!
  await tab.trigger('click')
  await flushPromises()
}

const writes = (w: VueWrapper) => (w.emitted('write') ?? []).map((e) => e[0])

describe('packing the label text', () => {
  it.each([
    { name: 'an empty text is 16 zeros', text: '', out: padded([]) },
    { name: 'a short text is zero-padded', text: 'CAM 1', out: padded(bytes('CAM 1')) },
    { name: 'a 16-character text fills all 16 bytes, no terminator', text: 'ABCDEFGHIJKLMNOP', out: bytes('ABCDEFGHIJKLMNOP') },
    { name: 'a longer text is cut to 16 bytes', text: 'ABCDEFGHIJKLMNOPQ', out: bytes('ABCDEFGHIJKLMNOP') },
  ])('$name', ({ text, out }) => {
    expect(packUMDText(text)).toEqual(out)
  })
})

describe('the label editor', () => {
  it('shows one tab, or four on a quad screen', async () => {
    const w = mountEditor()
    expect(w.findAll('[role="tab"]').map((t) => t.text())).toEqual(['UMD 1'])
    await w.setProps({ quad: true })
    expect(w.findAll('[role="tab"]').map((t) => t.text())).toEqual(['UMD 1', 'UMD 2', 'UMD 3', 'UMD 4'])
    w.unmount()
  })

  it('sends a confirmed text as the label of the active tab', async () => {
    const w = mountEditor({ quad: true })
    await openTab(w, 'UMD 3')
    await type(w, 'Studio B')
    await confirmWithEnter(w)
    expect(writes(w)).toEqual([{ UMDData: padded(bytes('Studio B')), UMDFlag: 2 }])
    w.unmount()
  })

  it('sends with the send button as with Enter', async () => {
    const w = mountEditor()
    await type(w, 'PGM')
    await w.find('button[aria-label="send"]').trigger('click')
    expect(writes(w)).toEqual([{ UMDData: padded(bytes('PGM')), UMDFlag: 0 }])
    w.unmount()
  })

  it('keeps a text buffer per tab', async () => {
    const w = mountEditor({ quad: true })
    await type(w, 'ONE')
    await openTab(w, 'UMD 2')
    await type(w, 'TWO')
    await openTab(w, 'UMD 1')
    expect((textBox(w).element as HTMLInputElement).value).toBe('ONE')
    await confirmWithEnter(w)
    expect(writes(w)).toEqual([{ UMDData: padded(bytes('ONE')), UMDFlag: 0 }])
    w.unmount()
  })

  it('a switch change sends the unconfirmed text of the active tab as no UMD\'s label', async () => {
    const w = mountEditor({ en: { 'UMD 1': 0 } })
    await type(w, 'LIVE')
    await w.find('.ant-tabs-tabpane-active button[role="switch"]').trigger('click')
    expect(w.emitted('update:en')).toEqual([[{ 'UMD 1': 1 }]])
    expect(writes(w)).toEqual([{ UMDData: padded(bytes('LIVE')), UMDFlag: 15 }])
    w.unmount()
  })

  it('a colour change updates that UMD\'s colour and sends with flag 15', async () => {
    const w = mountEditor({ quad: true, color: { 'UMD 1': 0, 'UMD 2': 0 } })
    await openTab(w, 'UMD 2')
    const chips = w.findAll('.ant-tabs-tabpane-active .ant-segmented-item input')
    await chips[4].trigger('change')
    expect(w.emitted('update:color')).toEqual([[{ 'UMD 1': 0, 'UMD 2': 4 }]])
    expect(writes(w)).toEqual([{ UMDData: padded([]), UMDFlag: 15 }])
    w.unmount()
  })

  it('otherChange gives what a tally change sends', async () => {
    const w = mountEditor()
    await type(w, 'CAM')
    expect((w.vm as unknown as { otherChange(): unknown }).otherChange()).toEqual({
      UMDData: padded(bytes('CAM')),
      UMDFlag: 15,
    })
    w.unmount()
  })

  it('never sends a text the device cannot show', async () => {
    const held = padded(bytes('OLD'))
    const w = mountEditor({ data: held })
    await type(w, 'Caf\u00e9')
    await confirmWithEnter(w)
    await w.find('button[aria-label="send"]').trigger('click')
    expect(w.emitted('write')).toBeUndefined()
    // Another change still goes out, with the label bytes the record holds.
    await w.find('button[role="switch"]').trigger('click')
    expect(writes(w)).toEqual([{ UMDData: held, UMDFlag: 15 }])
    w.unmount()
  })

  it('falls back to the first tab when the screen leaves quad mode', async () => {
    const w = mountEditor({ quad: true })
    await openTab(w, 'UMD 4')
    await w.setProps({ quad: false })
    await flushPromises()
    await type(w, 'X')
    await confirmWithEnter(w)
    expect(writes(w)).toEqual([{ UMDData: padded(bytes('X')), UMDFlag: 0 }])
    w.unmount()
  })
})

describe('the text check of a UMD block', () => {
  it.each([
    { name: 'printable ASCII passes', text: 'A ~}', error: false },
    { name: 'a tab character fails', text: 'A\tB', error: true },
    { name: 'DEL (127) fails', text: 'A\u007f', error: true },
    { name: 'a non-ASCII letter fails', text: '\u00e9', error: true },
  ])('$name', async ({ text, error }) => {
    const w = mount(UMDBlock, { props: { data: '' }, global: { plugins: [i18n] } })
    await w.find('input[aria-label="UMD Data"]').setValue(text)
    expect(w.find('input[aria-label="UMD Data"]').classes().join(' ').includes('status-error')).toBe(error)
    expect(w.find('button[aria-label="send"]').attributes('disabled') !== undefined).toBe(error)
  })

  it('limits the text to 16 characters', () => {
    const w = mount(UMDBlock, { props: { data: '' }, global: { plugins: [i18n] } })
    expect(w.find('input[aria-label="UMD Data"]').attributes('maxlength')).toBe('16')
  })
})
