// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import SkillPicker from '../../../ui/components/SkillPicker.vue'

// A classroom's tree as the dialogs receive it: two domains, whole nodes chosen.
const parler = { id: 'm1', title: 'Parler', skills: [{ id: 's1', title: 'Nommer' }] }
const compter = { id: 'm2', title: 'Compter', skills: [{ id: 's2', title: 'Jusqu’à 3' }] }
const nodes = [
  { id: 'd1', title: 'LANGAGE', skills: [parler] },
  { id: 'd2', title: 'NOMBRES', skills: [compter] },
]

let wrapper
afterEach(() => wrapper?.unmount())

// The picker held by a parent through its three models, as the dialogs do.
function mountPicker(levels) {
  wrapper = mount(SkillPicker, {
    props: {
      nodes,
      levels,
      testId: 'p',
      domain: null,
      mainSkill: null,
      skill: null,
      'onUpdate:domain': (value) => wrapper.setProps({ domain: value }),
      'onUpdate:mainSkill': (value) => wrapper.setProps({ mainSkill: value }),
      'onUpdate:skill': (value) => wrapper.setProps({ skill: value }),
    },
    global: { plugins: [Quasar] },
  })
}

const select = (id) => wrapper.findAllComponents({ name: 'QSelect' }).find((s) => s.vm.$attrs['data-testid'] === id)
const shown = () => wrapper.findAllComponents({ name: 'QSelect' }).map((s) => s.vm.$attrs['data-testid'])

async function choose(id, node) {
  select(id).vm.$emit('update:modelValue', node)
  await wrapper.vm.$nextTick()
}

describe('SkillPicker', () => {
  it.each([
    [3, ['p-domain', 'p-main-skill', 'p-skill']],
    [2, ['p-domain', 'p-main-skill']],
  ])('with %i levels offers each select once the one before is chosen', async (levels, all) => {
    mountPicker(levels)
    expect(shown()).toEqual(['p-domain'])
    await choose('p-domain', nodes[0])
    expect(shown()).toEqual(all.slice(0, 2))
    expect(select('p-main-skill').props('options')).toEqual([parler])
    await choose('p-main-skill', parler)
    expect(shown()).toEqual(all)
  })

  it('keeps the main skill and skill chosen when another domain is chosen', async () => {
    mountPicker(3)
    await choose('p-domain', nodes[0])
    await choose('p-main-skill', parler)
    await choose('p-skill', parler.skills[0])
    await choose('p-domain', nodes[1])
    expect(wrapper.props()).toMatchObject({ domain: nodes[1], mainSkill: parler, skill: parler.skills[0] })
    expect(select('p-main-skill').props('options')).toEqual([compter])
  })
})
