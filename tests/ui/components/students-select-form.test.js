// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { createPinia, setActivePinia } from 'pinia'
import { useSchoolStore } from '../../../ui/data/school-store.js'
import StudentsSelectForm from '../../../ui/components/StudentsSelectForm.vue'

// The store's pupils, in its order (by name).
const pupils = [
  { id: 'a', name: 'Alice', valid: 0 },
  { id: 'b', name: 'Bruno', valid: 2 },
  { id: 'c', name: 'Chloé', valid: 1 },
]

let pinia
let wrapper

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  useSchoolStore().setStudents(pupils)
})

afterEach(() => wrapper?.unmount())

function mountForm(modelValue, notes) {
  wrapper = mount(StudentsSelectForm, { props: { modelValue, notes }, global: { plugins: [Quasar, pinia] } })
  return wrapper
}

const emitted = () => wrapper.emitted('update:modelValue') ?? []

async function press(label) {
  const button = wrapper.findAll('button').find((b) => b.text().includes(label))
  await button.trigger('click')
}

describe('StudentsSelectForm', () => {
  it('selects every pupil when mounted with an empty list, and nothing else otherwise', () => {
    mountForm([])
    expect(emitted()).toEqual([[['a', 'b', 'c']]])
    wrapper.unmount()
    mountForm(['b'])
    expect(emitted()).toEqual([])
  })

  it.each([
    { button: 'Tous', selected: ['c'], expected: ['a', 'b', 'c'] },
    { button: 'Aucun', selected: ['a', 'c'], expected: [] },
    { button: 'Inverse', selected: ['c', 'a'], expected: ['b'] },
    { button: 'Inverse', selected: ['a', 'b', 'c'], expected: [] },
  ])('"$button" with $selected selected emits $expected', async ({ button, selected, expected }) => {
    mountForm(selected)
    await press(button)
    expect(emitted().at(-1)).toEqual([expected])
    // The form reports a new list; its own property stays as given.
    expect(wrapper.props('modelValue')).toEqual(selected)
  })

  it('shows one check box per pupil, labelled with the name', () => {
    mountForm(['a'])
    const labels = wrapper.findAll('.q-checkbox').map((box) => box.text())
    expect(labels).toEqual(['Alice', 'Bruno', 'Chloé'])
  })

  it('shows the note given for a pupil beside the name', () => {
    mountForm(['a'], { b: 'garde son commentaire', c: '' })
    const labels = wrapper.findAll('.q-checkbox').map((box) => box.text().replace(/\s+/g, ' '))
    expect(labels).toEqual(['Alice', 'Bruno (garde son commentaire)', 'Chloé'])
  })
})
