import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { selectStudentsQuery } from '../../../ui/data/student-operations.js'
import { SkillTreeModel } from '../../../ui/data/skill-tree-model.js'
import { closeSchoolDatabase, notifiedErrors, openFreshDatabase, smallModel, startRecording, titlesOf } from './data-test-kit.js'

const defaultResultText = '{"comment":"","obtainingMonth":"","valid":false,"picture":""}'

let db
let sql
let classroomId
let classTree

beforeEach(async () => {
  db = await openFreshDatabase()
  sql = db.getConnector()
  classroomId = await db.createClassroom('Classe', 2025, smallModel)
  classTree = await db.getClassroomSkillsTree(classroomId)
  startRecording()
})
afterEach(() => closeSchoolDatabase())

const pupilRows = (studentId) =>
  sql.select('SELECT id, parent, title, depth, data, position FROM student_skill WHERE student = $1 ORDER BY position', [studentId])
const skillOf = (tree, d, m, s) => tree[d].skills[m].skills[s]

describe('pupils', () => {
  it('copies the classroom tree to a new pupil, with the default result on every skill', async () => {
    const id = await db.createStudent(classroomId, 'Zoé')
    expect(await db.getStudent(id)).toEqual({ id, classroom: classroomId, name: 'Zoé', evaluation: '' })
    const tree = await db.getStudentSkillsTree(id)
    expect(titlesOf(tree)).toEqual(titlesOf(classTree))
    const classRows = await sql.select('SELECT id, parent, title, depth, options FROM classroom_skill ORDER BY rowid')
    const rows = await pupilRows(id)
    expect(rows.map((r) => [r.id, r.parent, r.title, r.depth])).toEqual(classRows.map((r) => [r.id, r.parent, r.title, r.depth]))
    for (const [i, row] of rows.entries()) {
      expect(row.data).toBe(row.depth === 2 ? defaultResultText : classRows[i].options)
    }
    expect([tree[1].color, tree[1].icon]).toEqual([smallModel.skills[1].color, smallModel.skills[1].icon])
    expect(skillOf(tree, 0, 0, 0)).toEqual({
      id: classTree[0].skills[0].skills[0].id,
      title: 'Nommer',
      depth: 2,
      comment: '',
      obtainingMonth: '',
      valid: false,
      picture: '',
    })
    expect((await db.getAllStudentSkills(id)).map((n) => n.id)).toEqual(rows.map((r) => r.id))
  })

  it('numbers the rows of pupils created together without a clash, each in tree order', async () => {
    const names = ['Ana', 'Bob', 'Cléo', 'Dan']
    const ids = await Promise.all(names.map((name) => db.createStudent(classroomId, name)))
    const classOrder = (await sql.select('SELECT id FROM classroom_skill ORDER BY rowid')).map((r) => r.id)
    const all = await sql.select('SELECT position FROM student_skill')
    expect(new Set(all.map((r) => r.position)).size).toBe(names.length * classOrder.length)
    for (const id of ids) expect((await pupilRows(id)).map((r) => r.id)).toEqual(classOrder)
  })

  it('starts positions at 0 and reuses the highest after it is deleted', async () => {
    const id = await db.createStudent(classroomId, 'Léo')
    const rows = await pupilRows(id)
    expect(rows.map((r) => r.position)).toEqual(rows.map((_, i) => i))
    const last = rows.at(-1)
    await sql.execute('DELETE FROM student_skill WHERE id = $1 AND student = $2', [last.id, id])
    const added = await db.addSkillToStudent(id, last.parent, 'Nouvelle')
    const [row] = await sql.select('SELECT position FROM student_skill WHERE id = $1', [added])
    expect(row.position).toBe(last.position)
  })

  it('lists pupils in French alphabetical order, names kept as written', async () => {
    const written = ['Lucas', 'Zoé', 'Léa', 'Manon', 'éloïse', 'Maëlys', 'Éloïse', 'Élève 10', 'Élève 9', 'lucas']
    for (const name of written) await db.createStudent(classroomId, name)
    expect((await db.getStudents(classroomId)).map((s) => s.name)).toEqual([
      'Élève 9',
      'Élève 10',
      'éloïse',
      'Éloïse',
      'Léa',
      'lucas',
      'Lucas',
      'Maëlys',
      'Manon',
      'Zoé',
    ])
    const stored = await sql.select('SELECT name FROM student WHERE classroom = $1', [classroomId])
    expect(stored.map((row) => row.name).sort()).toEqual([...written].sort())
  })

  it('lists pupils by name and counts only results stored as valid', async () => {
    const zoe = await db.createStudent(classroomId, 'Zoé')
    const alice = await db.createStudent(classroomId, 'alice')
    const emile = await db.createStudent(classroomId, 'Émile')
    const tree = await db.getStudentSkillsTree(zoe)
    const [s1, s2] = tree[0].skills[0].skills
    const s3 = tree[0].skills[1].skills[0]
    const result = (valid, comment = '') => ({ ...SkillTreeModel.createSkillResult(s1.id), valid, comment, obtainingMonth: 'Mars' })
    await db.updateStudentSkillOptions(zoe, s1.id, result(false, 'note "valid":true ici'))
    await db.updateStudentSkillOptions(zoe, s2.id, result(true, 'note "valid":true ici'))
    await db.updateStudentSkillOptions(zoe, s3.id, result(true))
    await db.updateStudentSkillOptions(alice, s1.id, result(true))
    await db.updateStudentSkillOptions(alice, s1.id, null)
    expect(await db.getStudents(classroomId)).toEqual([
      { id: alice, name: 'alice', valid: 0 },
      { id: emile, name: 'Émile', valid: 0 },
      { id: zoe, name: 'Zoé', valid: 2 },
    ])
    const [row] = await sql.select('SELECT data FROM student_skill WHERE id = $1 AND student = $2', [s1.id, alice])
    expect(row.data).toBeNull()
    expect(skillOf(await db.getStudentSkillsTree(alice), 0, 0, 0)).toMatchObject({ valid: false, comment: '' })
    const [saved] = await sql.select('SELECT data FROM student_skill WHERE id = $1 AND student = $2', [s1.id, zoe])
    expect(saved.data).toBe(
      `{"skillId":"${s1.id}","comment":"note \\"valid\\":true ici","obtainingMonth":"Mars","valid":false,"picture":""}`,
    )
  })

  it('lists a pupil of a classroom without nodes with 0 and has no tree for it', async () => {
    const empty = await db.createClassroom('Vide', 2025, { title: 'Vide', skills: [] })
    const id = await db.createStudent(empty, 'Seul')
    expect(await db.getStudents(empty)).toEqual([{ id, name: 'Seul', valid: 0 }])
    await expect(db.getStudentSkillsTree(id)).rejects.toThrow(`Aucune compétence pour l'élève ${id}`)
    await expect(db.getAllStudentSkills(id)).rejects.toThrow(`Aucune compétence pour l'élève ${id}`)
  })

  it('renames, writes the assessment, and deletes a pupil with its tree', async () => {
    const id = await db.createStudent(classroomId, 'Zoé')
    const other = await db.createStudent(classroomId, 'Léo')
    expect(await db.renameStudent(id, 'Zoé B.')).toBe(true)
    expect(await db.renameStudent('nope', 'x')).toBe(false)
    expect(await db.updateStudentEvaluation(id, '<p>Très bien</p>')).toBe(true)
    expect(await db.updateStudentSkillTitle(id, classTree[0].id, 'LANGAGE')).toBe(true)
    expect(await db.getStudent(id)).toMatchObject({ name: 'Zoé B.', evaluation: '<p>Très bien</p>' })
    expect((await db.getStudentSkillsTree(other))[0].title).toBe(classTree[0].title)
    expect(await db.deleteStudent(id)).toBe(true)
    expect(await db.deleteStudent(id)).toBe(false)
    expect((await db.getStudents(classroomId)).map((s) => s.id)).toEqual([other])
    expect(await pupilRows(id)).toEqual([])
  })

  it.each([
    ['getStudent', (d) => d.getStudent('nope'), ["L'élève avec l'identifiant nope n'existe pas."]],
    ['getStudentSkill', (d) => d.getStudentSkill('nope', 'x'), ['Not found']],
    ['getClassroomIdFromSkillId', (d) => d.getClassroomIdFromSkillId('x'), ["Aucune classe possédant le skill x n'a été trouvé."]],
    [
      'deleteSkillToClassroomAndStudents',
      (d) => d.deleteSkillToClassroomAndStudents('x'),
      ["La classe appartenant à la compétence x n'a pas été trouvée."],
    ],
    [
      'updateClassroomAndStudentsSkillTitle',
      (d) => d.updateClassroomAndStudentsSkillTitle('x', 'T'),
      ['Problème de mise à jour du titre de la compétence x'],
    ],
  ])('%s of a missing id rejects with its AppError', async (_, call, texts) => {
    await expect(call(db)).rejects.toThrow(texts.at(-1))
    expect(await notifiedErrors()).toEqual(texts)
  })
})

describe('nodes of one pupil', () => {
  let zoe
  let leo
  beforeEach(async () => {
    zoe = await db.createStudent(classroomId, 'Zoé')
    leo = await db.createStudent(classroomId, 'Léo')
  })

  it('adds a skill for one pupil only, with its own id and the default result, last among siblings', async () => {
    const main = classTree[0].skills[0]
    const id = await db.addSkillToStudent(zoe, main.id, 'Rien que pour Zoé')
    expect(main.skills.map((s) => s.id)).not.toContain(id)
    const tree = await db.getStudentSkillsTree(zoe)
    expect(tree[0].skills[0].skills.at(-1)).toEqual({
      id,
      title: 'Rien que pour Zoé',
      depth: 2,
      comment: '',
      obtainingMonth: '',
      valid: false,
      picture: '',
    })
    expect(titlesOf(await db.getStudentSkillsTree(leo))).toEqual(titlesOf(classTree))
    expect(titlesOf(await db.getClassroomSkillsTree(classroomId))).toEqual(titlesOf(classTree))
    const mainId = await db.addSkillToStudent(zoe, classTree[0].id, 'Nouveau domaine fils')
    const [row] = await sql.select('SELECT data, depth FROM student_skill WHERE id = $1', [mainId])
    expect(row).toEqual({ data: null, depth: 1 })
  })

  it('reports a parent the pupil lacks twice and a parent at depth 2 once, inserting nothing', async () => {
    const before = (await pupilRows(zoe)).length
    await expect(db.addSkillToStudent(zoe, 'absent', 'T')).rejects.toThrow("Le skill parent absent n'existe pas dans l'élève " + zoe)
    expect(await notifiedErrors()).toEqual(['Not found', `Le skill parent absent n'existe pas dans l'élève ${zoe}`])
    startRecording()
    await expect(db.addSkillToStudent(zoe, skillOf(classTree, 0, 0, 0).id, 'T')).rejects.toThrow(
      'Impossible de créer des compétences de profondeur 4',
    )
    expect(await notifiedErrors()).toEqual(['Impossible de créer des compétences de profondeur 4'])
    expect((await pupilRows(zoe)).length).toBe(before)
  })

  it('deletes a node with its subtree for one pupil only', async () => {
    const main = classTree[0].skills[0]
    await db.addSkillToStudent(zoe, main.id, 'Ajout')
    expect(await db.deleteSkillFromStudent(zoe, main.id)).toBe(true)
    const zoeTitles = (await pupilRows(zoe)).map((r) => r.title)
    expect(zoeTitles).not.toContain('Ajout')
    expect(zoeTitles).not.toContain(main.title)
    expect((await pupilRows(zoe)).length).toBe(9 - 3)
    expect((await pupilRows(leo)).length).toBe(9)
    expect(await db.deleteSkillFromStudent(zoe, main.id)).toBe(false)
    expect(await notifiedErrors()).toEqual(['Not found'])
  })
})

describe('class-wide changes', () => {
  it('adds a node for the class and every pupil under one id, with shared result data', async () => {
    const pupils = await Promise.all(['Zoé', 'Léo', 'Ana'].map((n) => db.createStudent(classroomId, n)))
    const main = classTree[1].skills[0]
    const data = { ...SkillTreeModel.createSkillResult(''), valid: true, obtainingMonth: 'Mai' }
    const id = await db.addSkillToClassroomAndStudents(main.id, 'Compter jusqu’à 5', data)
    expect(await db.getClassroomSkill(id)).toEqual({ id, depth: 2, title: 'Compter jusqu’à 5' })
    const rows = await sql.select('SELECT student, data, depth FROM student_skill WHERE id = $1', [id])
    expect(rows.map((r) => r.student).sort()).toEqual([...pupils].sort())
    for (const row of rows) expect(row).toMatchObject({ data: JSON.stringify(data), depth: 2 })
    for (const pupil of pupils) {
      expect((await db.getStudentSkillsTree(pupil))[1].skills[0].skills.at(-1).id).toBe(id)
    }
    expect((await db.getStudents(classroomId)).map((s) => s.valid)).toEqual([1, 1, 1])

    const domainChild = await db.addSkillToClassroomAndStudents(classTree[1].id, 'Sous-domaine')
    const children = await sql.select('SELECT data FROM student_skill WHERE id = $1', [domainChild])
    expect(children).toEqual(pupils.map(() => ({ data: null })))
  })

  it('adds a node for the class when a pupil lacks the parent: that pupil fails, the others get it', async () => {
    const zoe = await db.createStudent(classroomId, 'Zoé')
    const leo = await db.createStudent(classroomId, 'Léo')
    const main = classTree[0].skills[1]
    await db.deleteSkillFromStudent(leo, main.id)
    startRecording()
    const failure = `Le skill parent ${main.id} n'existe pas dans l'élève ${leo}`
    await expect(db.addSkillToClassroomAndStudents(main.id, 'Signer')).rejects.toThrow(failure)
    expect(await notifiedErrors()).toEqual(['Not found', failure])
    const [added] = (await db.getClassroomSkillsTree(classroomId))[0].skills[1].skills.slice(-1)
    expect(added.title).toBe('Signer')
    expect((await db.getStudentSkill(zoe, added.id)).title).toBe('Signer')
  })

  it('adds a node in a classroom without pupils', async () => {
    const id = await db.addSkillToClassroomAndStudents(classTree[0].skills[0].id, 'Seule')
    expect((await db.getClassroomSkill(id)).title).toBe('Seule')
  })

  it('deletes a domain for the class and every pupil, pupil-only nodes below it included', async () => {
    const zoe = await db.createStudent(classroomId, 'Zoé')
    const leo = await db.createStudent(classroomId, 'Léo')
    const ana = await db.createStudent(classroomId, 'Ana')
    const domain = classTree[0]
    await db.addSkillToStudent(zoe, domain.skills[1].id, 'Ajout Zoé')
    await db.deleteSkillFromStudent(leo, domain.id)
    startRecording()
    expect(await db.deleteSkillToClassroomAndStudents(domain.id)).toBe(domain.id)
    expect(await notifiedErrors()).toEqual(['Not found'])
    expect(titlesOf(await db.getClassroomSkillsTree(classroomId))).toEqual(titlesOf([classTree[1]]))
    for (const pupil of [zoe, leo, ana]) {
      expect(titlesOf(await db.getStudentSkillsTree(pupil))).toEqual(titlesOf([classTree[1]]))
    }
  })

  it('renames a node for the class and every pupil, including a pupil that lacks it', async () => {
    const zoe = await db.createStudent(classroomId, 'Zoé')
    const leo = await db.createStudent(classroomId, 'Léo')
    const node = classTree[0].skills[1]
    await db.deleteSkillFromStudent(leo, node.id)
    expect(await db.updateClassroomAndStudentsSkillTitle(node.id, 'Écrit (nouveau)')).toBe(true)
    expect((await db.getClassroomSkill(node.id)).title).toBe('Écrit (nouveau)')
    expect((await db.getStudentSkill(zoe, node.id)).title).toBe('Écrit (nouveau)')
    const untouched = await db.updateClassroomAndStudentsSkillTitle('nope', 'x').catch((e) => e.message)
    expect(untouched).toBe('Problème de mise à jour du titre de la compétence nope')
    expect((await db.getStudentSkill(zoe, node.id)).title).toBe('Écrit (nouveau)')
  })

  it('empties the four tables with clean', async () => {
    await db.createStudent(classroomId, 'Zoé')
    await db.clean()
    for (const table of ['student_skill', 'student', 'classroom_skill', 'classroom']) {
      expect(await sql.select(`SELECT * FROM ${table}`)).toEqual([])
    }
  })
})

describe('group validation', () => {
  // Four pupils, each holding something else for one skill: nothing, a month,
  // comment and picture not validated yet, a validation, no such skill.
  it('writes the group record where nothing is held and keeps what a pupil already has', async () => {
    const skill = skillOf(classTree, 0, 0, 0)
    const [ana, bob, cleo, dan] = await Promise.all(['Ana', 'Bob', 'Cléo', 'Dan'].map((n) => db.createStudent(classroomId, n)))
    const held = {
      bob: '{"comment":"Seul au tableau","obtainingMonth":"Janvier","valid":false,"picture":"pictures/bob.jpg","note":"à revoir"}',
      cleo: '{"comment":"Avec aide","obtainingMonth":"Octobre","valid":true,"picture":"","skillId":"x"}',
    }
    const store = (student, text) =>
      sql.execute('UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3', [text, student, skill.id])
    await store(bob, held.bob)
    await store(cleo, held.cleo)
    await db.deleteSkillFromStudent(dan, skill.id)

    const results = await db.getClassroomSkillResults(classroomId, skill.id)
    expect(new Map([...results].map(([id, r]) => [id, r.comment]))).toEqual(
      new Map([
        [ana, ''],
        [bob, 'Seul au tableau'],
        [cleo, 'Avec aide'],
      ]),
    )

    const group = { skillId: skill.id, comment: 'En groupe', obtainingMonth: 'Mars', valid: true, picture: 'pictures/groupe.jpg' }
    const written = []
    for (const student of [ana, bob, cleo, dan]) written.push(await db.validateStudentSkillForGroup(student, skill.id, group))
    expect(written).toEqual([true, true, false, false])

    const stored = async (student) =>
      (await sql.select('SELECT data FROM student_skill WHERE student = $1 AND id = $2', [student, skill.id]))[0]?.data
    expect(JSON.parse(await stored(ana))).toEqual(group)
    // Bob keeps his month, comment, picture and anything else his record holds,
    // in its own key order; only "valid" and the skill id are the group's.
    expect(await stored(bob)).toBe(
      '{"comment":"Seul au tableau","obtainingMonth":"Janvier","valid":true,"picture":"pictures/bob.jpg","note":"à revoir",' +
        `"skillId":"${skill.id}"}`,
    )
    expect(await stored(cleo)).toBe(held.cleo)
    expect(await stored(dan)).toBeUndefined()
    // The pupil list counts the two validations and Cléo's earlier one.
    expect((await db.getStudents(classroomId)).filter((p) => p.valid > 0).map((p) => p.name)).toEqual(['Ana', 'Bob', 'Cléo'])
  })
})

it('sends the pupil list query as its eight lines', () => {
  const lines = selectStudentsQuery.split('\n')
  expect(lines[0]).toBe('')
  expect(lines.slice(1).map((l) => l.slice(12))).toEqual([
    'SELECT student.id, student.name, COUNT(student_skill.id) AS valid',
    'FROM student',
    'LEFT JOIN student_skill',
    `ON student.id = student_skill.student AND student_skill.data LIKE '%"valid":true%' AND student_skill.data NOT NULL`,
    'WHERE student.classroom = $1',
    'GROUP BY student.id',
    'ORDER BY student.name',
  ])
  expect(lines.slice(1).every((l) => l.startsWith(' '.repeat(12)) && l[12] !== ' ')).toBe(true)
})
