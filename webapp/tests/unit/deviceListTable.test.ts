// The device list draws short lists with a light table of its own in place of
// the kit's: for every state it shows, it must give the very elements, classes
// and texts the kit's small one-column table gives for the same rows.
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
// The kit's module build, which the app's bundle uses.
import ConfigProvider from 'ant-design-vue/es/config-provider'
import Table from 'ant-design-vue/es/table'
import zhCN from 'ant-design-vue/es/locale/zh_CN'
import DeviceListTable from '@/views/main/DeviceListTable.vue'

interface Row {
  ip: string
}

const mounted: { unmount(): void }[] = []
afterEach(() => mounted.splice(0).forEach((w) => w.unmount()))

/** The HTML of the given table (the kit's or ours) for the same props, inside the app's kind of ConfigProvider. */
async function html(table: unknown, props: Record<string, unknown>, locale?: unknown) {
  const w = mount(
    defineComponent(() => () =>
      h(ConfigProvider, { locale: locale as never, theme: { token: { colorPrimary: '#0e93ec' } } }, () =>
        h(table as never, { class: 'device-list__table', size: 'small', ...props }, {
          bodyCell: ({ record }: { record: Row }) => h('div', { class: 'device-row' }, record.ip),
        }),
      ),
    ),
    { attachTo: document.body },
  )
  mounted.push(w)
  await flushPromises()
  return w
}

/** Markup without Vue's empty placeholders and with the class list in a fixed order. */
function normalised(el: Element): string {
  const copy = el.cloneNode(true) as Element
  for (const e of [copy, ...copy.querySelectorAll('*')]) {
    const classes = [...e.classList].sort()
    if (classes.length) e.setAttribute('class', classes.join(' '))
  }
  return copy.outerHTML.replace(/<!--[^]*?-->/g, '')
}

const rows = (n: number): Row[] => Array.from({ length: n }, (_, i) => ({ ip: `10.0.0.${i + 1}` }))
const common = { columns: [{ key: 'device', title: 'IP' }], rowKey: (r: Row) => r.ip }

describe('the light device table', () => {
  it.each([
    { name: 'no devices', props: { dataSource: [] } },
    { name: 'one device', props: { dataSource: rows(1) } },
    { name: 'a full page', props: { dataSource: rows(10) } },
    { name: 'searching, empty', props: { dataSource: [], loading: true } },
    { name: 'searching, with devices', props: { dataSource: rows(3), loading: true } },
    { name: 'another title', props: { dataSource: rows(2), columns: [{ key: 'device', title: 'RS ID' }] } },
  ])('looks like the kit table: $name', async ({ props }) => {
    const all = { ...common, ...props }
    const kit = await html(Table, { ...all, pagination: { hideOnSinglePage: true, size: 'small', pageSize: 10 } })
    const ours = await html(DeviceListTable, all)
    expect(normalised(ours.find('.device-list__table').element)).toBe(normalised(kit.find('.device-list__table').element))
  })

  it('shows the kit\'s empty text in the kit\'s language', async () => {
    const kit = await html(Table, { ...common, dataSource: [] }, zhCN)
    const ours = await html(DeviceListTable, { ...common, dataSource: [] }, zhCN)
    expect(ours.find('.ant-empty-description').text()).toBe(kit.find('.ant-empty-description').text())
    expect(ours.find('.ant-empty-description').text()).not.toBe('No data')
  })

  // The kit sets this class from a watcher on the cell's element, which the
  // test DOM does not drive; the browser check compares the two by eye.
  it('marks the row under the pointer with the kit\'s class, and hands row clicks to customRow', async () => {
    const clicked: string[] = []
    const ours = await html(DeviceListTable, { ...common, dataSource: rows(3), customRow: (r: Row) => ({ onClick: () => clicked.push(r.ip) }) })
    const hovered = () => ours.findAll('.ant-table-row').map((r) => r.find('td').classes('ant-table-cell-row-hover'))
    await ours.findAll('.ant-table-row td')[1].trigger('mouseenter')
    expect(hovered()).toEqual([false, true, false])
    await ours.findAll('.ant-table-row td')[1].trigger('mouseleave')
    expect(hovered()).toEqual([false, false, false])
    await ours.findAll('.ant-table-row')[2].trigger('click')
    expect(clicked).toEqual(['10.0.0.3'])
  })
})
