import { beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { useSchoolStore } from '../../../ui/data/school-store.js'

// A real database in a temporary folder, reached through the test harness: two
// classrooms with a one-domain tree, three pupils in the first and one in the second.
const model = {
  title: 'Essai',
  skills: [{ title: 'D', color: '#000000', icon: 'fa-solid fa-book', skills: [{ title: 'M', skills: [{ title: 'S' }] }] }],
}
let first
let second
let firstPupils

beforeAll(async () => {
  await SchoolDatabase.initPath(globalThis.__VELMORA_HARNESS__.folders.data)
  const db = await SchoolDatabase.get()
  first = await db.createClassroom('Petite Section A', 2026, model)
  second = await db.createClassroom('Grande Section B', 2026, model)
  for (const name of ['Chloé', 'Alice', 'Bruno']) await db.createStudent(first, name)
  await db.createStudent(second, 'Dan')
  firstPupils = await db.getStudents(first)
})

let school
beforeEach(() => {
  setActivePinia(createPinia())
  school = useSchoolStore()
})

describe('school store', () => {
  it('changeClassroom makes the classroom current and loads its pupils by name', async () => {
    await school.changeClassroom(first)
    expect(school.currentClassroom).toBe(first)
    expect(school.students.map((s) => s.name)).toEqual(['Alice', 'Bruno', 'Chloé'])
    expect(school.students.every((s) => s.valid === 0)).toBe(true)
  })

  it('changeStudent takes only a pupil of the list', async () => {
    await school.changeClassroom(first)
    school.changeStudent('not-a-pupil')
    expect(school.currentStudent).toBeNull()
    school.changeStudent(firstPupils[1].id)
    expect(school.currentStudent).toBe(firstPupils[1].id)
    school.changeStudent('not-a-pupil')
    expect(school.currentStudent).toBe(firstPupils[1].id)
  })

  it('changeClassroom to another classroom keeps the last pupil opened', async () => {
    await school.changeClassroom(first)
    school.changeStudent(firstPupils[0].id)
    await school.changeClassroom(second)
    expect(school.currentStudent).toBe(firstPupils[0].id)
    expect(school.students.map((s) => s.name)).toEqual(['Dan'])
  })

  it('changeClassroom with none keeps the previous pupils and completes', async () => {
    await school.changeClassroom(first)
    await expect(school.changeClassroom(null)).resolves.toBeUndefined()
    expect(school.currentClassroom).toBeNull()
    expect(school.students.map((s) => s.name)).toEqual(['Alice', 'Bruno', 'Chloé'])
  })

  it('keeps the pupils of the classroom chosen last when answers cross', async () => {
    const pending = [school.changeClassroom(first), school.changeClassroom(second)]
    await Promise.all(pending)
    expect(school.currentClassroom).toBe(second)
    expect(school.students.map((s) => s.name)).toEqual(['Dan'])
  })

  it('updateClassrooms lists the classrooms that are not archived, in creation order', async () => {
    await school.updateClassrooms()
    expect(school.classrooms.map((c) => c.name)).toEqual(['Petite Section A', 'Grande Section B'])
  })
})
