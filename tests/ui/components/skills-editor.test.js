// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { createPinia, setActivePinia } from 'pinia'
import mitt from 'mitt'
import SkillsEditor from '../../../ui/components/SkillsEditor.vue'
import { useSchoolStore } from '../../../ui/data/school-store.js'
import { openFreshDatabase, smallModel, waitFor } from '../data/data-test-kit.js'

// Two classrooms on a real database: the editor follows the page from one to
// the other and must never show, or act on, a node of the one it left.
const otherModel = {
  title: 'Autre',
  skills: [{ title: 'ARTS', color: '#FFCC00', icon: 'fa-solid fa-palette', skills: [{ title: 'Dessin', skills: [] }] }],
}
let db
let first
let second
let pupil

beforeAll(async () => {
  db = await openFreshDatabase()
  first = await db.createClassroom('Petite Section', 2026, smallModel)
  second = await db.createClassroom('Grande Section', 2026, otherModel)
  pupil = await db.createStudent(first, 'Alice')
})

let wrapper
let emitter
afterEach(() => wrapper?.unmount())

async function mountEditor(classroomId) {
  emitter = mitt()
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(SkillsEditor, {
    props: { classroomId },
    attachTo: document.body,
    global: { plugins: [Quasar, pinia], provide: { emitter } },
  })
  await wrapper.find('[data-testid=skills-editor-toggle]').trigger('click')
  await waitFor(() => wrapper.findAll('[data-testid=skills-editor-tree] .q-tree__node').length > 0)
}

const labels = () => wrapper.findAll('[data-testid=skills-editor-tree] [data-node-id]').map((n) => n.text())

async function select(title) {
  const header = wrapper.findAll('[data-testid=skills-editor-tree] [data-node-id]').find((n) => n.text().endsWith(title))
  await header.trigger('click')
  await waitFor(() => wrapper.find('[data-testid=skills-editor-panel]').exists())
}

describe('SkillsEditor', () => {
  it('clears the tree, the selection and the panel when the classroom changes', async () => {
    await mountEditor(first)
    await select('NOMBRES')
    expect(wrapper.find('textarea[data-testid=skills-editor-title]').element.value).toBe('NOMBRES')

    await wrapper.setProps({ classroomId: second })
    // Nothing of the former classroom stays on screen while the new tree loads.
    expect(wrapper.find('[data-testid=skills-editor-panel]').exists()).toBe(false)
    expect(labels()).toEqual([])
    await waitFor(() => labels().some((label) => label.endsWith('ARTS')))
    expect(labels().some((label) => label.includes('NOMBRES'))).toBe(false)
  })

  it('closes the panel when the selected node is clicked again', async () => {
    await mountEditor(first)
    await select('LANGAGE')
    await wrapper.findAll('[data-testid=skills-editor-tree] [data-node-id]')[0].trigger('click')
    await waitFor(() => !wrapper.find('[data-testid=skills-editor-panel]').exists())
  })

  it('renames a node for the classroom and its pupils, then closes the panel', async () => {
    await mountEditor(first)
    await select('LANGAGE')
    const field = wrapper.find('textarea[data-testid=skills-editor-title]')
    field.element.value = 'FRANÇAIS'
    await field.trigger('input')
    await wrapper.find('[data-testid=skills-editor-save]').trigger('click')
    await waitFor(() => labels().some((label) => label.endsWith('FRANÇAIS')))
    expect(wrapper.find('[data-testid=skills-editor-panel]').exists()).toBe(false)
    const [domain] = await db.getStudentSkillsTree(pupil)
    expect(domain.title).toBe('FRANÇAIS')
    // The colour field was saved as shown, in the options of the classroom's node only.
    const classroomDomain = (await db.getClassroomSkillsTree(first))[0]
    expect(classroomDomain).toMatchObject({ title: 'FRANÇAIS', color: '#A8D0E6', icon: 'fa-solid fa-book' })
  })

  // Another window recoloured the domain, then renamed it, after this editor
  // read it: each save here sends only what the teacher changed in the panel.
  it('saves only what was changed, keeping what another window changed of the node meanwhile', async () => {
    await mountEditor(second)
    await select('ARTS')
    const [{ id }] = await db.getClassroomSkillsTree(second)
    await db.getConnector().execute(`UPDATE classroom_skill SET options = json_set(options, '$.color', '#123456') WHERE id = $1`, [id])
    const field = wrapper.find('textarea[data-testid=skills-editor-title]')
    field.element.value = 'ARTS VISUELS'
    await field.trigger('input')
    await wrapper.find('[data-testid=skills-editor-save]').trigger('click')
    await waitFor(() => labels().some((label) => label.endsWith('ARTS VISUELS')))
    expect((await db.getClassroomSkillsTree(second))[0]).toMatchObject({ title: 'ARTS VISUELS', color: '#123456' })

    await select('ARTS VISUELS')
    await db.getConnector().execute('UPDATE classroom_skill SET title = $1 WHERE id = $2', ['ARTS PLASTIQUES', id])
    const colour = wrapper.find('textarea[data-testid=skills-editor-colour]')
    colour.element.value = '#00aa00'
    await colour.trigger('input')
    await wrapper.find('[data-testid=skills-editor-save]').trigger('click')
    await waitFor(async () => (await db.getClassroomSkillsTree(second))[0].color === '#00aa00')
    expect((await db.getClassroomSkillsTree(second))[0]).toMatchObject({ title: 'ARTS PLASTIQUES', icon: 'fa-solid fa-palette' })
  })

  it('deleting a validated skill brings down the side-menu count of its pupils', async () => {
    const [nommer] = (await db.getStudentSkillsTree(pupil))[0].skills[0].skills
    await db.updateStudentSkillOptions(pupil, nommer.id, {
      comment: '',
      obtainingMonth: 'Mars',
      valid: true,
      picture: '',
      skillId: nommer.id,
    })
    await mountEditor(first)
    const school = useSchoolStore()
    await school.changeClassroom(first)
    expect(school.students.find((s) => s.id === pupil).valid).toBe(1)

    await select(nommer.title)
    await wrapper.vm.deleteSkill()
    const [domain] = await db.getStudentSkillsTree(pupil)
    expect(domain.skills[0].skills.map((skill) => skill.id)).not.toContain(nommer.id)
    await waitFor(() => school.students.find((s) => s.id === pupil).valid === 0)
  })
})
