// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Quasar } from 'quasar'
import ConfirmDialog from '../../../ui/components/ConfirmDialog.vue'
import { waitFor } from '../data/data-test-kit.js'

// The dialog is teleported to the document body, so it is read from there.
let wrapper
function mountDialog(props) {
  wrapper = mount(ConfirmDialog, {
    props: { modelValue: true, content: 'Supprimer la classe ?', ...props },
    attachTo: document.body,
    global: { plugins: [Quasar] },
  })
  return nextTick()
}

function buttons() {
  return [...document.body.querySelectorAll('.q-dialog .q-card__actions .q-btn')].map((b) => ({
    label: b.textContent.trim(),
    color: [...b.classList].find((c) => c.startsWith('text-')),
  }))
}

// One turn of the event loop, for what must not happen: there is no condition
// to wait for, and whatever the dialog would do has run by then.
const turn = () => new Promise((resolve) => setTimeout(resolve, 0))

afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

describe('ConfirmDialog', () => {
  it.each([
    {
      props: {},
      expected: [
        { label: 'Annuler', color: 'text-negative' },
        { label: 'Valider', color: 'text-primary' },
      ],
    },
    {
      props: { cancelLabel: '' },
      expected: [{ label: 'Valider', color: 'text-primary' }],
    },
    {
      props: { otherLabel: 'Garder', validLabel: 'Confirmer' },
      expected: [
        { label: 'Annuler', color: 'text-negative' },
        { label: 'Garder', color: 'text-secondary' },
        { label: 'Confirmer', color: 'text-primary' },
      ],
    },
  ])('shows the buttons for $props', async ({ props, expected }) => {
    await mountDialog(props)
    expect(buttons()).toEqual(expected)
  })

  it('shows markup literally unless htmlContent is set', async () => {
    await mountDialog({ content: '<b>gras</b>' })
    expect(document.body.querySelector('.q-dialog span.q-ml-sm').textContent).toBe('<b>gras</b>')
    wrapper.unmount()
    await mountDialog({ content: '<b>gras</b>', htmlContent: true })
    expect(document.body.querySelector('.q-dialog div.q-ml-sm b').textContent).toBe('gras')
  })

  it.each([
    ['Annuler', 'cancel', {}],
    ['Garder', 'other', { otherLabel: 'Garder' }],
    ['Valider', 'valid', {}],
  ])('"%s" emits %s first, then closes', async (label, event, props) => {
    await mountDialog(props)
    const order = []
    wrapper.setProps({
      [`on${event[0].toUpperCase()}${event.slice(1)}`]: () => order.push(event),
      'onUpdate:modelValue': (value) => order.push(value),
    })
    await nextTick()
    const button = [...document.body.querySelectorAll('.q-dialog .q-btn')].find((b) => b.textContent.trim() === label)
    button.click()
    expect(order).toEqual([event])
    await waitFor(() => order.length > 1)
    expect(order).toEqual([event, false])
  })

  it('stays open on Escape and on a click outside, emitting nothing', async () => {
    await mountDialog()
    document.body.querySelector('.q-dialog__backdrop').click()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27 }))
    document.dispatchEvent(new KeyboardEvent('keyup', { key: 'Escape', keyCode: 27 }))
    await turn()
    expect(wrapper.emitted()).toEqual({})
    expect(document.body.querySelector('.q-dialog')).not.toBeNull()
  })
})
