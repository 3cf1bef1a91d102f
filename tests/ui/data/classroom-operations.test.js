import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defaultCurricula } from '../../../ui/data/curricula.js'
import { deleteClassroomStudentSkillsQuery } from '../../../ui/data/classroom-operations.js'
import { closeSchoolDatabase, notifiedErrors, openFreshDatabase, smallModel, startRecording, titlesOf } from './data-test-kit.js'

let db
let sql

beforeEach(async () => {
  db = await openFreshDatabase()
  sql = db.getConnector()
  startRecording()
})
afterEach(() => closeSchoolDatabase())

const countRows = async (table, where = '1', values = []) =>
  (await sql.select(`SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`, values))[0].n

describe('classrooms', () => {
  it('archives and restores through the $2-before-$1 update, and lists by state in order of creation', async () => {
    const b = await db.createClassroom('B', 2025, smallModel)
    const a = await db.createClassroom('A', 2024, smallModel)
    const c = await db.createClassroom('C', 2023, smallModel)
    const ids = (rows) => rows.map((r) => r.id)
    for (const [id, archived, active, archivedList] of [
      [a, true, [b, c], [a]],
      [b, true, [c], [b, a]],
      [a, false, [a, c], [b]],
      ['no-such-id', true, [a, c], [b]],
    ]) {
      expect(await db.setClassroomArchiveState(id, archived)).toBe(true)
      expect(ids(await db.getClassrooms())).toEqual(active)
      expect(ids(await db.getClassrooms(true))).toEqual(archivedList)
    }
    expect(await db.getDefaultClassroom()).toBe(a)
    expect(await db.getClassroom(b)).toEqual({ id: b, name: 'B', startYear: 2025, archived: 1 })
  })

  it('has no default classroom when every one is archived, without reporting it', async () => {
    const id = await db.createClassroom('A', 2024, smallModel)
    await db.setClassroomArchiveState(id, true)
    await expect(db.getDefaultClassroom()).rejects.toThrow('Aucune classe trouvée.')
    expect(await notifiedErrors()).toEqual([])
  })

  it('creates the tree of a built-in model in pre-order, domains carrying colour and icon', async () => {
    const id = await db.createClassroom('MS', 2025, defaultCurricula['Moyenne Section'])
    expect(await countRows('classroom_skill', 'classroom = $1', [id])).toBe(107)
    expect(await countRows('classroom_skill', 'classroom = $1 AND parent IS NULL', [id])).toBe(7)
    const tree = await db.getClassroomSkillsTree(id)
    expect(titlesOf(tree)).toEqual(titlesOf(defaultCurricula['Moyenne Section'].skills))
    const motor = tree.find((d) => d.title === 'ACTIVITÉ MOTRICE')
    expect([motor.color, motor.icon]).toEqual(['#FFF3B0', 'fa-solid fa-person-walking'])
    const [row] = await sql.select('SELECT options FROM classroom_skill WHERE id = $1', [motor.id])
    expect(row.options).toBe('{"color":"#FFF3B0","icon":"fa-solid fa-person-walking"}')
    expect((await db.getAllClassroomSkills(id)).length).toBe(107)
  })

  it.each([
    ['an empty title is refused before anything is written', '', 'Modèle sans compétences '],
    ['a title gives an empty classroom', 'Vide', null],
  ])('creates from a model without nodes: %s', async (_, title, error) => {
    const attempt = db.createClassroom('Vide', 2025, { title, skills: [] })
    if (error) {
      await expect(attempt).rejects.toThrow(error)
      expect(await notifiedErrors()).toEqual([error])
    } else {
      await db.getClassroom(await attempt)
    }
    expect(await countRows('classroom')).toBe(error ? 0 : 1)
    expect(await countRows('classroom_skill')).toBe(0)
  })

  it('copies another classroom as a model with new ids; two same names give the later tree', async () => {
    const first = await db.createClassroom('Copie', 2024, smallModel)
    await db.addSkillToClassroom((await db.getClassroomSkillsTree(first))[0].id, 'Ajout')
    const second = await db.createClassroom('Copie', 2025, smallModel)
    const archived = await db.createClassroom('Archivée', 2025, smallModel)
    await db.setClassroomArchiveState(archived, true)
    const models = await db.getModelsFromDatabase()
    expect(Object.keys(models)).toEqual(['Copie'])
    expect(models.Copie.title).toBe('Copie')
    expect(titlesOf(models.Copie.skills)).toEqual(titlesOf(await db.getClassroomSkillsTree(second)))

    const fromFirst = await db.getModelFromClassroom(first, 'Copie')
    const copy = await db.createClassroom('Nouvelle', 2026, fromFirst)
    const copied = await db.getClassroomSkillsTree(copy)
    expect(titlesOf(copied)).toEqual(titlesOf(fromFirst.skills))
    expect(copied.map((d) => [d.color, d.icon])).toEqual(fromFirst.skills.map((d) => [d.color, d.icon]))
    const oldIds = (await db.getAllClassroomSkills(first)).map((n) => n.id)
    expect((await db.getAllClassroomSkills(copy)).filter((n) => oldIds.includes(n.id))).toEqual([])
  })

  it('reports a failing node insert with the classroom name and the engine text, writing none of the nodes', async () => {
    const id = await db.createClassroom('Brisée', 2025, { title: 'M', skills: [] })
    const rows = [
      ['d1', id, null, 'D', 0, null],
      ['m1', id, 'missing-parent', 'M', 1, null],
      ['m2', id, 'd1', 'M2', 1, null],
    ]
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {})
    const failure = await db.insertClassroomSkills(rows, id, 'Brisée').catch((e) => e)
    expect(console).toHaveBeenCalledTimes(1)
    const cause = console.mock.calls[0][0]
    console.mockRestore()
    expect(cause).toMatch(/FOREIGN KEY/)
    expect(failure.message).toBe(`Erreur lors de l'insertion des compétences pour la classe Brisée: ${cause}`)
    expect(await notifiedErrors()).toEqual([failure.message])
    expect(await sql.select('SELECT id FROM classroom_skill')).toEqual([])
  })

  it('renames, and deletes a classroom with its pupils and trees', async () => {
    const id = await db.createClassroom('A', 2024, smallModel)
    const other = await db.createClassroom('B', 2024, smallModel)
    await db.createStudent(id, 'Zoé')
    await db.createStudent(other, 'Léo')
    expect(await db.renameClassroom(id, 'A bis')).toBe(true)
    expect(await db.renameClassroom('no-such-id', 'x')).toBe(false)
    expect((await db.getClassroom(id)).name).toBe('A bis')
    expect(await db.deleteClassroom(id)).toBe(true)
    expect(await countRows('classroom')).toBe(1)
    expect(await countRows('student')).toBe(1)
    expect(await countRows('classroom_skill')).toBe(9)
    expect(await countRows('student_skill')).toBe(9)
    expect(await db.deleteStudentsFromClassroom(other)).toBe(true)
    expect(await db.deleteStudentsFromClassroom(other)).toBe(false)
  })

  it.each([
    ['getClassroom', (d) => d.getClassroom('nope'), "La classe avec l'identifiant nope n'existe pas."],
    ['deleteClassroom', (d) => d.deleteClassroom('nope'), "La classe nope n'a pas été trouvée."],
    ['getClassroomSkill', (d) => d.getClassroomSkill('nope'), "Impossibl d'obtenir la compétence nope"],
    ['getAllClassroomSkills', (d) => d.getAllClassroomSkills('nope'), "Impossible d'obtenir les compétences de la classe nope"],
    ['getClassroomSkillsTree', (d) => d.getClassroomSkillsTree('nope'), "Impossible d'obtenir les compétences de la classe nope"],
    ['addSkillToClassroom', (d) => d.addSkillToClassroom('nope', 'T'), 'Impossible de trouver la compétence nope'],
  ])('%s of a missing id rejects with its AppError', async (_, call, text) => {
    await expect(call(db)).rejects.toThrow(text)
    expect(await notifiedErrors()).toEqual([text])
  })
})

describe('classroom tree nodes', () => {
  let classroomId
  let tree
  beforeEach(async () => {
    classroomId = await db.createClassroom('Arbre', 2025, smallModel)
    tree = await db.getClassroomSkillsTree(classroomId)
  })

  it('adds a main skill under a domain and a skill under a main skill, last among siblings', async () => {
    const mainId = await db.addSkillToClassroom(tree[0].id, 'Nouvelle')
    const skillId = await db.addSkillToClassroom(mainId, 'Feuille')
    const after = await db.getClassroomSkillsTree(classroomId)
    expect(after[0].skills.at(-1)).toEqual({
      id: mainId,
      title: 'Nouvelle',
      depth: 1,
      skills: [{ id: skillId, depth: 2, title: 'Feuille' }],
    })
    const [row] = await sql.select('SELECT options, classroom FROM classroom_skill WHERE id = $1', [mainId])
    expect(row).toEqual({ options: null, classroom: classroomId })
  })

  it('refuses a child under a skill and inserts nothing', async () => {
    const skill = tree[0].skills[0].skills[0]
    await expect(db.addSkillToClassroom(skill.id, 'Trop bas')).rejects.toThrow('Impossible de créer des compétences de profondeur 4')
    expect(await countRows('classroom_skill')).toBe(9)
  })

  it('deletes a domain with its whole subtree and a missing node with a notice', async () => {
    expect(await db.deleteClassroomSkill(tree[0].id)).toBe(true)
    expect(titlesOf(await db.getClassroomSkillsTree(classroomId))).toEqual(titlesOf([smallModel.skills[1]]))
    expect(await countRows('classroom_skill')).toBe(3)
    expect(await notifiedErrors()).toEqual([])
    expect(await db.deleteClassroomSkill(tree[0].id)).toBe(false)
    expect(await notifiedErrors()).toEqual([`Impossibl d'obtenir la compétence ${tree[0].id}`])
  })

  it('renames a node and stores options as given, null as NULL', async () => {
    const domain = tree[0]
    expect(await db.updateClassroomSkillTitle(domain.id, 'LANGAGE')).toBe(true)
    expect(await db.updateClassroomSkillTitle('nope', 'x')).toBe(false)
    expect(await db.updateClassroomSkillOptions(domain.id, { icon: 'fa-solid fa-star', color: '#123456' })).toBe(true)
    let [row] = await sql.select('SELECT title, options FROM classroom_skill WHERE id = $1', [domain.id])
    expect(row).toEqual({ title: 'LANGAGE', options: '{"icon":"fa-solid fa-star","color":"#123456"}' })
    expect(await db.updateClassroomSkillOptions(domain.id, null)).toBe(true)
    ;[row] = await sql.select('SELECT options FROM classroom_skill WHERE id = $1', [domain.id])
    expect(row.options).toBeNull()
    const node = await db.getClassroomSkill(domain.id)
    expect([node.color, node.icon]).toEqual(['', ''])
  })

  it('keeps a name longer than 255 characters whole', async () => {
    const long = 'é'.repeat(300)
    const id = await db.createClassroom(long, 2025, smallModel)
    expect((await db.getClassroom(id)).name).toBe(long)
  })
})

it('sends the pupils-trees DELETE as its eight lines', () => {
  expect(deleteClassroomStudentSkillsQuery.split('\n')).toEqual([
    'DELETE FROM student_skill',
    '            WHERE student_skill.student IN (',
    '                    SELECT student.id',
    '                    FROM student',
    '                    INNER JOIN student_skill',
    '                    ON student.id = student_skill.student',
    '                    WHERE student.classroom = $1',
    '            )',
  ])
})
