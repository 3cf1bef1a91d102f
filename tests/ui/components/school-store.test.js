import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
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
    // The first classroom's pupils are asked for first, and their answer is
    // held back until the second classroom's has been taken: it arrives last.
    const db = await SchoolDatabase.get()
    const read = db.getStudents.bind(db)
    let asked
    const askedFirst = new Promise((resolve) => (asked = resolve))
    let release
    const gate = new Promise((resolve) => (release = resolve))
    const spy = vi.spyOn(db, 'getStudents').mockImplementation(async (classroomId) => {
      const rows = await read(classroomId)
      if (classroomId === first) {
        asked()
        await gate
      }
      return rows
    })
    try {
      const slow = school.changeClassroom(first)
      await askedFirst
      await school.changeClassroom(second)
      expect(school.students.map((s) => s.name)).toEqual(['Dan'])
      release()
      await slow
      expect(spy).toHaveBeenCalledTimes(2)
      expect(school.currentClassroom).toBe(second)
      expect(school.students.map((s) => s.name)).toEqual(['Dan'])
    } finally {
      spy.mockRestore()
    }
  })

  it('updateClassrooms lists the classrooms that are not archived, in creation order', async () => {
    await school.updateClassrooms()
    expect(school.classrooms.map((c) => c.name)).toEqual(['Petite Section A', 'Grande Section B'])
  })
})
