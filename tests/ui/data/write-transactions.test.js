// Operations that write several statements take effect whole or not at all: a
// statement that fails in the middle (made to fail by a trigger that refuses one
// row) leaves every table exactly as it was. And each operation is one
// transaction: one batch call to the SQL plug-in.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defaultCurricula } from '../../../ui/data/curricula.js'
import { closeSchoolDatabase, notifiedErrors, openFreshDatabase, smallModel, startRecording } from './data-test-kit.js'

let db
let sql
let classroomId
let pupils
let tree

beforeEach(async () => {
  db = await openFreshDatabase()
  sql = db.getConnector()
  classroomId = await db.createClassroom('Classe', 2025, smallModel)
  tree = await db.getClassroomSkillsTree(classroomId)
  pupils = []
  for (const name of ['Ana', 'Bob', 'Cléo']) pupils.push(await db.createStudent(classroomId, name))
  startRecording()
})
afterEach(() => closeSchoolDatabase())

// Every row of the four data tables, in storage order.
async function tables() {
  const all = {}
  for (const table of ['classroom', 'classroom_skill', 'student', 'student_skill']) {
    all[table] = await sql.select(`SELECT * FROM ${table} ORDER BY rowid`)
  }
  return all
}

const refuse = (name, when, table, action = 'INSERT') =>
  sql.execute(`CREATE TRIGGER ${name} BEFORE ${action} ON ${table} WHEN ${when} BEGIN SELECT RAISE(ABORT, 'refusé au milieu'); END`)

const skillId = () => tree[0].skills[0].skills[1].id
const mainSkillId = () => tree[0].skills[0].id
const group = () => ({ skillId: skillId(), comment: 'En groupe', obtainingMonth: 'Mars', valid: true, picture: '' })

describe('a statement that fails in the middle', () => {
  // [operation, the trigger that refuses one of its rows, the operation, what it settles with]
  it.each([
    [
      'a pupil with its tree',
      () => refuse('t', "NEW.title = 'Prénom'", 'student_skill'),
      () => db.createStudent(classroomId, 'Dan'),
      { rejects: 'refusé au milieu' },
    ],
    [
      'a list of pupils, the whole list in one commit',
      () => refuse('t', "NEW.title = 'Prénom' AND (SELECT name FROM student WHERE id = NEW.student) = 'Fé'", 'student_skill'),
      async () => {
        const outcomes = await db.createStudents(classroomId, ['Éa', 'Fé', 'Gus'])
        expect(outcomes.map((o) => o.status)).toEqual(['fulfilled', 'rejected', 'fulfilled'])
        expect(outcomes[1].reason).toMatch('refusé au milieu')
        // Only Fé is missing: the others are written whole.
        for (const id of [outcomes[0].value, outcomes[2].value]) {
          expect(await sql.select('SELECT COUNT(*) AS n FROM student_skill WHERE student = $1', [id])).toEqual([{ n: 9 }])
        }
        await sql.execute("DELETE FROM student_skill WHERE student IN (SELECT id FROM student WHERE name IN ('Éa', 'Gus'))")
        await sql.execute("DELETE FROM student WHERE name IN ('Éa', 'Gus')")
        return 'checked'
      },
      { resolves: 'checked' },
    ],
    [
      'a classroom from a built-in model',
      () => refuse('t', "NEW.title = 'Écrit'", 'classroom_skill'),
      () => db.createClassroom('Nouvelle', 2025, smallModel),
      { rejects: "Erreur lors de l'insertion des compétences pour la classe Nouvelle:" },
    ],
    [
      'a classroom copied from another',
      () => refuse('t', "NEW.title = 'Compter'", 'classroom_skill'),
      async () => db.createClassroom('Copie', 2026, await db.getModelFromClassroom(classroomId, 'Classe')),
      { rejects: "Erreur lors de l'insertion des compétences pour la classe Copie:" },
    ],
    [
      'a group validation',
      () => refuse('t', `NEW.student = '${pupils[2]}'`, 'student_skill', 'UPDATE'),
      () => db.validateSkillForGroup(pupils, skillId(), group()),
      { rejects: 'refusé au milieu' },
    ],
    [
      'a skill added for the class',
      () => refuse('t', `NEW.student = '${pupils[1]}'`, 'student_skill'),
      () => db.addSkillToClassroomAndStudents(mainSkillId(), 'Nouvelle'),
      { rejects: 'Impossible de créer la compétence' },
    ],
    [
      'a skill deleted for the class',
      () => refuse('t', `OLD.student = '${pupils[2]}'`, 'student_skill', 'DELETE'),
      () => db.deleteSkillToClassroomAndStudents(mainSkillId()),
      { rejects: "L'identifiant n'existe pas" },
    ],
    [
      'a skill renamed for the class',
      () => refuse('t', `NEW.student = '${pupils[1]}'`, 'student_skill', 'UPDATE'),
      () => db.updateClassroomAndStudentsSkillTitle(skillId(), 'Renommée'),
      { rejects: 'refusé au milieu' },
    ],
    [
      'a domain renamed and recoloured',
      () => refuse('t', 'NEW.options IS NOT OLD.options', 'classroom_skill', 'UPDATE'),
      () => db.updateClassroomAndStudentsSkillTitle(tree[0].id, 'Renommé', { icon: tree[0].icon, color: '#123456' }),
      { rejects: 'refusé au milieu' },
    ],
    [
      "a pupil's skill with what lies below it",
      () => refuse('t', `OLD.id = '${skillId()}'`, 'student_skill', 'DELETE'),
      () => db.deleteSkillFromStudent(pupils[0], mainSkillId()),
      { resolves: false },
    ],
    ['a pupil deleted', () => refuse('t', 'true', 'student', 'DELETE'), () => db.deleteStudent(pupils[0]), { rejects: 'refusé au milieu' }],
    [
      'a classroom deleted',
      () => refuse('t', 'true', 'classroom', 'DELETE'),
      () => db.deleteClassroom(classroomId),
      { rejects: 'refusé au milieu' },
    ],
  ])('leaves everything as it was: %s', async (_, arrange, act, outcome) => {
    await arrange()
    const before = await tables()
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {})
    const attempt = act()
    if (outcome.rejects) await expect(attempt).rejects.toThrow(outcome.rejects)
    else await expect(attempt).resolves.toBe(outcome.resolves)
    quiet.mockRestore()
    expect(await tables()).toEqual(before)
    // The connection is left outside any transaction: the next write commits.
    await sql.execute('DROP TRIGGER t')
    await db.renameStudent(pupils[0], 'Ana bis')
    expect((await db.getStudent(pupils[0])).name).toBe('Ana bis')
  })
})

describe('one transaction per operation', () => {
  const batches = () => globalThis.__VELMORA_HARNESS__.calls.filter((call) => call.cmd === 'plugin:sql|batch')
  const writes = () => globalThis.__VELMORA_HARNESS__.calls.filter((call) => /^plugin:sql\|(execute|batch|batches)$/.test(call.cmd))

  it('writes a pupil of a 112-node classroom as one batch of 113 statements, positions in tree order', async () => {
    const big = await db.createClassroom('Petite Section', 2025, defaultCurricula['Petite Section'])
    const marked = writes().length
    const pupil = await db.createStudent(big, 'Zoé')
    expect(
      writes()
        .slice(marked)
        .map((call) => [call.cmd, call.args.statements?.length]),
    ).toEqual([['plugin:sql|batch', 113]])
    const rows = await sql.select('SELECT id, position FROM student_skill WHERE student = $1 ORDER BY position', [pupil])
    const classRows = await sql.select('SELECT id FROM classroom_skill WHERE classroom = $1 ORDER BY rowid', [big])
    expect(rows.map((row) => row.id)).toEqual(classRows.map((row) => row.id))
    expect(rows.at(-1).position - rows[0].position).toBe(111)
  })

  it('writes a list of pupils in one call of one transaction, every tree whole and in order', async () => {
    const marked = writes().length
    const names = ['Éa', 'Fé', 'Gus', 'Hugo', 'Iris']
    const ids = (await db.createStudents(classroomId, names)).map((outcome) => outcome.value)
    expect(
      writes()
        .slice(marked)
        .map((call) => [call.cmd, call.args.batches.map((b) => b.length)]),
    ).toEqual([['plugin:sql|batches', [10, 10, 10, 10, 10]]])
    expect((await db.getStudents(classroomId)).map((pupil) => pupil.name)).toEqual([
      'Ana',
      'Bob',
      'Cléo',
      'Éa',
      'Fé',
      'Gus',
      'Hugo',
      'Iris',
    ])
    const classRows = await sql.select('SELECT id FROM classroom_skill WHERE classroom = $1 ORDER BY rowid', [classroomId])
    for (const id of ids) {
      const rows = await sql.select('SELECT id FROM student_skill WHERE student = $1 ORDER BY position', [id])
      expect(rows.map((row) => row.id)).toEqual(classRows.map((row) => row.id))
    }
  })

  it('validates a group in one batch, keeping what each pupil holds', async () => {
    const held = '{"comment":"Seul","obtainingMonth":"Janvier","valid":false,"picture":""}'
    await sql.execute('UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3', [held, pupils[1], skillId()])
    await db.validateSkillForGroup([pupils[2]], skillId(), group())
    const marked = batches().length
    expect(await db.validateSkillForGroup(pupils, skillId(), group())).toEqual([true, true, false])
    expect(
      batches()
        .slice(marked)
        .map((call) => call.args.statements.length),
    ).toEqual([2])
    const stored = await sql.select('SELECT student, data FROM student_skill WHERE id = $1', [skillId()])
    const byPupil = new Map(stored.map((row) => [row.student, JSON.parse(row.data)]))
    expect(byPupil.get(pupils[0])).toEqual(group())
    expect(byPupil.get(pupils[1])).toEqual({ ...group(), comment: 'Seul', obtainingMonth: 'Janvier' })
    expect(await notifiedErrors()).toEqual([])
  })

  it('adds a skill for the class in one batch; a pupil without the parent gets none and is reported', async () => {
    await db.deleteSkillFromStudent(pupils[2], mainSkillId())
    startRecording()
    const marked = batches().length
    const attempt = db.addSkillToClassroomAndStudents(mainSkillId(), 'Nouvelle')
    await expect(attempt).rejects.toThrow(`Le skill parent ${mainSkillId()} n'existe pas dans l'élève ${pupils[2]}`)
    expect(await notifiedErrors()).toEqual(['Not found', `Le skill parent ${mainSkillId()} n'existe pas dans l'élève ${pupils[2]}`])
    expect(
      batches()
        .slice(marked)
        .map((call) => call.args.statements.length),
    ).toEqual([3])
    const copies = await sql.select("SELECT student FROM student_skill WHERE title = 'Nouvelle' ORDER BY position")
    expect(copies.map((row) => row.student)).toEqual([pupils[0], pupils[1]])
    expect(await sql.select("SELECT COUNT(*) AS n FROM classroom_skill WHERE title = 'Nouvelle'")).toEqual([{ n: 1 }])
  })

  it('deletes a skill for the class in one batch, with what was added below it for one pupil', async () => {
    await db.addSkillToStudent(pupils[0], mainSkillId(), 'Pour Ana')
    const marked = batches().length
    expect(await db.deleteSkillToClassroomAndStudents(mainSkillId())).toBe(mainSkillId())
    // The main skill and its two skills, in the classroom and in three pupils,
    // and Ana's own skill.
    expect(
      batches()
        .slice(marked)
        .map((call) => call.args.statements.length),
    ).toEqual([3 + 3 * 3 + 1])
    const left = await sql.select('SELECT COUNT(*) AS n FROM student_skill WHERE parent = $1 OR id = $1', [mainSkillId()])
    expect(left).toEqual([{ n: 0 }])
    expect(await db.getClassroomSkill(tree[0].skills[1].id)).toMatchObject({ title: 'Écrit' })
    expect(await notifiedErrors()).toEqual([])
  })
})
