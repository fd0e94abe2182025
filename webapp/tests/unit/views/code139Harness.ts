// Mounting the pages of device code 139 and driving their drop-downs.
import { flushPromises, type DOMWrapper } from '@vue/test-utils'
import { mountPage } from './pageHarness'

/** A page of a device whose screen was read from a full 143-value reply of zeros. */
export function mount139(kind: string, fields: Record<string, unknown> = {}, connected = true) {
  return mountPage(139, kind, fields, { replyLength: 143, connected })
}

function openList(r: DOMWrapper<Element>) {
  return r.find('.ant-select-selector').trigger('mousedown').then(flushPromises)
}

function visibleOptions(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option')]
}

/** The labels a row's drop-down offers, in order. */
export async function dropDownLabels(r: DOMWrapper<Element>): Promise<string[]> {
  await openList(r)
  return visibleOptions().map((o) => o.getAttribute('title') ?? '')
}

export async function chooseDropDown(r: DOMWrapper<Element>, label: string) {
  await openList(r)
  const option = visibleOptions().find((o) => o.getAttribute('title') === label)
  if (!option) throw new Error(`no drop-down option "${label}"`)
  option.click()
  await flushPromises()
}

/** The text the closed drop-down shows for its value. */
export function dropDownShown(r: DOMWrapper<Element>): string {
  return r.find('.ant-select-selection-item').text()
}
