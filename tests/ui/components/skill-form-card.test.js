// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Quasar } from 'quasar'
import fs from 'node:fs'
import path from 'node:path'
import { createPinia, setActivePinia } from 'pinia'
import mitt from 'mitt'
import { createMemoryHistory, createRouter } from 'vue-router'
import SkillFormCard from '../../../ui/components/SkillFormCard.vue'
import SkillResultForm from '../../../ui/components/SkillResultForm.vue'
import { DataFiles } from '../../../ui/data/data-files.js'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { useSchoolStore } from '../../../ui/data/school-store.js'
import { openFreshDatabase, smallModel, waitFor } from '../data/data-test-kit.js'

// The card runs against a real database: one classroom from the small model and
// two pupils with their copies of its tree.
let db
let classroomId
let alice
let bruno
let skills

beforeAll(async () => {
  db = await openFreshDatabase()
  classroomId = await db.createClassroom('Petite Section', 2026, smallModel)
  alice = await db.createStudent(classroomId, 'Alice')
  bruno = await db.createStudent(classroomId, 'Bruno')
  const rows = await db.getConnector().select('SELECT id, title FROM classroom_skill WHERE depth = 2')
  skills = Object.fromEntries(rows.map((row) => [row.title, row.id]))
})

// The card takes the window elsewhere when its pupil is gone.
const router = createRouter({
  history: createMemoryHistory(),
  routes: [{ path: '/:pathMatch(.*)*', component: { template: '<div />' } }],
})

let wrapper
afterEach(() => wrapper?.unmount())

async function mountCard(studentId, skillId) {
  const pinia = createPinia()
  setActivePinia(pinia)
  useSchoolStore().setCurrentClassroom(classroomId)
  wrapper = mount(SkillFormCard, {
    props: { studentId, skillId },
    global: { plugins: [Quasar, pinia, router], provide: { emitter: mitt() } },
  })
  await waitFor(() => wrapper.find('[data-testid=skill-form-card]').exists())
  return wrapper
}

const stored = async (studentId, skillId) => await db.getStudentSkill(studentId, skillId)

function typeComment(text) {
  const field = wrapper.find('textarea[data-testid=result-comment]')
  field.element.value = text
  return field.trigger('input')
}

function chooseMonth(month) {
  wrapper.findComponent({ name: 'QSelect' }).vm.$emit('update:modelValue', month)
  return nextTick()
}

// The comment on screen, or null while the card is hidden.
function shownComment() {
  const field = wrapper.find('textarea[data-testid=result-comment]')
  return field.exists() ? field.element.value : null
}

const validateButton = () => wrapper.find('[data-testid=skill-validate]')

describe('SkillFormCard', () => {
  it('stores the month at once, unvalidated, then "Valider" and "Annuler" keep the month', async () => {
    await mountCard(alice, skills.Nommer)
    expect(validateButton().attributes('disabled')).toBeDefined()

    await chooseMonth('Octobre')
    await waitFor(async () => (await stored(alice, skills.Nommer)).obtainingMonth === 'Octobre')
    expect(await stored(alice, skills.Nommer)).toMatchObject({ skillId: skills.Nommer, valid: false })
    expect(validateButton().attributes('disabled')).toBeUndefined()

    await validateButton().trigger('click')
    await waitFor(() => wrapper.find('[data-testid=skill-unvalidate]').exists())
    await waitFor(async () => (await stored(alice, skills.Nommer)).valid === true)
    const [record, studentId] = wrapper.emitted('skillUpdate').at(-1)
    expect(studentId).toBe(alice)
    expect(record).toEqual({ valid: true, obtainingMonth: 'Octobre', comment: '', skillId: skills.Nommer, picture: '' })

    await wrapper.find('[data-testid=skill-unvalidate]').trigger('click')
    await waitFor(async () => (await stored(alice, skills.Nommer)).valid === false)
    expect((await stored(alice, skills.Nommer)).obtainingMonth).toBe('Octobre')
  })

  it("tells with each write whether it changed the validation, which the pupils' counts count", async () => {
    await mountCard(bruno, skills['Jusqu’à 3'])
    const writes = () => wrapper.emitted('skillUpdate') ?? []
    const next = async (act) => {
      const before = writes().length
      await act()
      await waitFor(() => writes().length === before + 1)
      return writes().at(-1)[2]
    }
    expect(await next(() => chooseMonth('Mars'))).toBe(false)
    expect(await next(() => validateButton().trigger('click'))).toBe(true)
    expect(await next(() => typeComment('Sans aide'))).toBe(false)
    expect(await next(() => wrapper.find('[data-testid=skill-unvalidate]').trigger('click'))).toBe(true)
    expect(await next(() => typeComment('Sans aide, à revoir'))).toBe(false)
  })

  it('keeps the last text typed and writes it to the pupil on screen when typed, not the next one', async () => {
    await mountCard(alice, skills.Prénom)
    const text = 'Écrit son prénom en capitales, seul et sans modèle.'
    for (let i = 1; i <= text.length; i++) await typeComment(text.slice(0, i))
    // Straight to the other pupil, with the writes still on their way. Nothing
    // of the first pupil's result stays on screen while the other one's is read.
    await wrapper.setProps({ studentId: bruno })
    expect(wrapper.find('[data-testid=skill-form-card]').exists()).toBe(false)
    await waitFor(() => wrapper.emitted('skillUpdate')?.some(([r]) => r.comment === text))
    await waitFor(async () => (await stored(alice, skills.Prénom)).comment === text)
    expect((await stored(bruno, skills.Prénom)).comment).toBe('')
    expect(wrapper.emitted('skillUpdate').every(([, studentId]) => studentId === alice)).toBe(true)
    // The card now shows the other pupil's own, empty, result.
    await waitFor(() => shownComment() === '')

    // Back to the first pupil: the read waits for nothing stale and shows the whole text.
    await wrapper.setProps({ studentId: alice })
    await waitFor(() => shownComment() === text)
  })

  it('hides itself for a node the pupil does not have', async () => {
    await mountCard(alice, skills.Compter ?? skills['Jusqu’à 3'])
    await wrapper.setProps({ skillId: '00000000-0000-4000-8000-000000000000' })
    await waitFor(() => !wrapper.find('[data-testid=skill-form-card]').exists())
  })

  // The other window deleted the pupil this card shows: the month, "Valider" and
  // a picture imported meanwhile are not stored, the teacher is told once, the
  // window goes to the classroom, and the picture copied for nothing goes.
  it('says once that nothing was stored for a pupil deleted elsewhere, and leaves no picture behind', async () => {
    const chloe = await db.createStudent(classroomId, 'Chloé')
    const dataFolder = path.dirname(SchoolDatabase.getDbFilePath())
    DataFiles.setDataPath(dataFolder)
    await router.replace('/' + classroomId + '/' + chloe)
    await mountCard(chloe, skills.Nommer)
    await db.deleteStudent(chloe)
    const harness = globalThis.__VELMORA_HARNESS__
    const before = harness.emitted().length

    await chooseMonth('Mars')
    await validateButton().trigger('click')
    const imported = path.join('pictures', 'photo-de-chloe.jpg')
    fs.mkdirSync(path.join(dataFolder, 'pictures'), { recursive: true })
    fs.writeFileSync(path.join(dataFolder, imported), 'JPEG')
    const form = wrapper.findComponent(SkillResultForm)
    form.vm.$emit('update:picture', imported)
    form.vm.$emit('save')

    const expected = "La modification n'a pas été enregistrée : l'élève a été supprimé, peut-être dans une autre fenêtre."
    await waitFor(() => router.currentRoute.value.path === '/' + classroomId)
    await waitFor(() => !fs.existsSync(path.join(dataFolder, imported)))
    await globalThis.__VELMORA_HARNESS__.settle()
    const reports = harness
      .emitted()
      .slice(before)
      .filter((e) => e.event === 'notify-error')
    expect(reports.map((e) => e.payload)).toEqual([expected])
    expect(wrapper.emitted('skillUpdate')).toBeUndefined()
  })
})
