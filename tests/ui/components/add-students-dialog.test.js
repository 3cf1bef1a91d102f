// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { Notify, Quasar } from 'quasar'
import mitt from 'mitt'
import { createMemoryHistory, createRouter } from 'vue-router'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { useSchoolStore } from '../../../ui/data/school-store.js'
import AddStudentsDialog from '../../../ui/components/AddStudentsDialog.vue'
import { waitFor } from '../data/data-test-kit.js'

// The dialog runs against a real database. A trigger refuses one chosen name, so
// that one creation of a list fails while the others succeed.
const model = { title: 'Essai', skills: [{ title: 'D', color: '#000000', icon: 'x', skills: [] }] }
let db
let classroomId

beforeAll(async () => {
  await SchoolDatabase.initPath(globalThis.__VELMORA_HARNESS__.folders.data)
  db = await SchoolDatabase.get()
  classroomId = await db.createClassroom('Moyenne Section', 2026, model)
  await db
    .getConnector()
    .execute(
      "CREATE TRIGGER refuse_bruno BEFORE INSERT ON student WHEN NEW.name = 'Bruno' " +
        "BEGIN SELECT RAISE(ABORT, 'refusé par le test'); END",
    )
})

let wrapper
// The notification container is installed once per file and must stay in the body.
afterEach(() => wrapper?.unmount())

// The dialog takes the window to what still exists when its classroom is gone.
const router = createRouter({
  history: createMemoryHistory(),
  routes: [{ path: '/:pathMatch(.*)*', component: { template: '<div />' } }],
})

async function openWith(list, classroom = classroomId) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const school = useSchoolStore()
  await school.changeClassroom(classroom)
  const emitter = mitt()
  wrapper = mount(AddStudentsDialog, {
    attachTo: document.body,
    global: {
      plugins: [pinia, [Quasar, { plugins: { Notify } }], router],
      provide: { emitter },
    },
  })
  emitter.emit('create-students')
  await nextTick()
  const textarea = document.body.querySelector('.q-dialog textarea')
  textarea.value = list
  textarea.dispatchEvent(new Event('input'))
  await nextTick()
  return school
}

const createButton = () => [...document.body.querySelectorAll('.q-dialog .q-btn')].find((b) => b.textContent.trim().endsWith('Créer'))

function pressCreate() {
  createButton().click()
}

const notifications = () => [...document.body.querySelectorAll('.q-notification')].map((n) => n.textContent.trim())

describe('AddStudentsDialog', () => {
  it('creates one pupil per non-empty line, then empties the list and closes', async () => {
    const school = await openWith('Alice\n\nChloé')
    pressCreate()
    await waitFor(() => notifications().some((t) => t.includes('2 élèves ont été créés')))
    await waitFor(() => document.body.querySelector('.q-dialog textarea') === null)
    expect(school.students.map((s) => s.name)).toEqual(['Alice', 'Chloé'])
  })

  it('leaves its busy state after a failed creation and keeps only the name not created', async () => {
    const school = await openWith('Emma\nBruno\nFélix\nGaspard')
    pressCreate()
    await waitFor(() => notifications().some((t) => t.includes('3 élèves ont été créés')))
    await waitFor(() => school.students.some((s) => s.name === 'Gaspard'))
    await nextTick()
    const textarea = document.body.querySelector('.q-dialog textarea')
    expect(textarea).not.toBeNull()
    expect(textarea.value).toBe('Bruno')
    expect(textarea.disabled).toBe(false)
    expect(document.body.querySelector('.q-dialog #loading-spinner')).toBeNull()
    expect(school.students.map((s) => s.name)).toEqual(['Alice', 'Chloé', 'Emma', 'Félix', 'Gaspard'])
    // The failure is reported once, in the log and in red, with the pupil's name.
    const harness = globalThis.__VELMORA_HARNESS__
    const reports = harness.emitted().filter((e) => e.event === 'notify-error')
    expect(reports.map((e) => e.payload)).toEqual([expect.stringMatching(/^L'élève Bruno n'a pas été créé : .*refusé par le test/)])
    expect(
      harness
        .logged()
        .filter((l) => l.level === 5)
        .map((l) => l.message),
    ).toEqual(reports.map((e) => e.payload))
  })

  it('does nothing for an empty list', async () => {
    const school = await openWith('')
    const before = notifications()
    // The handler's one wait for an empty list is the database; once that has
    // answered, what is left of it are promise reactions.
    const get = vi.spyOn(SchoolDatabase, 'get')
    try {
      pressCreate()
      await waitFor(() => get.mock.results.length > 0)
      await get.mock.results[0].value
    } finally {
      get.mockRestore()
    }
    await flushPromises()
    // Busy would last as long as creations were running.
    await waitFor(() => !createButton().hasAttribute('disabled'))
    expect(notifications()).toEqual(before)
    expect(document.body.querySelector('.q-dialog textarea')).not.toBeNull()
    expect(school.students).toHaveLength(5)
  })

  it('tells in one French sentence that a classroom deleted in another window takes no pupil', async () => {
    const gone = await db.createClassroom('Grande Section', 2026, model)
    await openWith('Léon\nZoé', gone)
    // The other window deletes the classroom while this one shows it.
    await db.deleteClassroom(gone)
    const harness = globalThis.__VELMORA_HARNESS__
    const before = harness.emitted().length
    pressCreate()
    const expected = "Les élèves n'ont pas été créés : la classe a été supprimée, peut-être dans une autre fenêtre."
    await waitFor(() =>
      harness
        .emitted()
        .slice(before)
        .some((e) => e.payload === expected),
    )
    await waitFor(() => document.body.querySelector('.q-dialog textarea') === null)
    await flushPromises()
    const reports = harness
      .emitted()
      .slice(before)
      .filter((e) => e.event === 'notify-error')
    expect(reports.map((e) => e.payload)).toEqual([expected])
    expect(notifications().some((t) => t.includes('FOREIGN KEY'))).toBe(false)
    expect(await db.getConnector().select('SELECT name FROM student WHERE classroom = $1', [gone])).toEqual([])
    // The window goes to the classroom still open.
    await waitFor(() => router.currentRoute.value.path === '/' + classroomId)
  })
})
