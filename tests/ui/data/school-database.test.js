import fs from 'node:fs'
import path from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import Database from '../../../ui/shell/sql.js'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import * as schema from '../../../ui/data/schema.js'
import { insertStudentSkillQuery } from '../../../ui/data/student-operations.js'
import { closeSchoolDatabase, notifiedErrors, startRecording, tempFolder } from './data-test-kit.js'

const v1StudentSkill = [
  'CREATE TABLE student_skill (',
  '    id VARCHAR(36) PRIMARY KEY,',
  '    student VARCHAR(36) NOT NULL,',
  '    parent VARCHAR(36),',
  '    title VARCHAR(255) NOT NULL,',
  '    depth INTEGER NOT NULL,',
  '    data TEXT,',
  '    position INTEGER DEFAULT 0',
  ')',
].join('\n')

// Everything a file holds that the migration could change: its schema texts
// and every row of every table, in a stable order.
async function snapshot(db) {
  const objects = await db.select("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")
  const rows = {}
  for (const { name, type } of objects) {
    if (type === 'table') rows[name] = await db.select(`SELECT * FROM ${name} ORDER BY rowid`)
  }
  return { objects, rows }
}

// A data file, by default a version-1 one: the four other tables as today, the old pupil table and
// the version row "1"; `studentSkillTable` lets a case give a broken one, and
// `version` a file of another version.
async function writeDataFile(folder, studentSkillTable = v1StudentSkill, extraRows = [], version = 1) {
  const file = path.join(folder, 'data.sqlite')
  const db = await Database.load(`sqlite:${file}`)
  for (const text of [
    schema.createSettingsTableQuery,
    `INSERT INTO settings VALUES ('version', ${version})`,
    schema.createClassroomTableQuery,
    schema.createClassroomSkillTableQuery,
    schema.createStudentTableQuery,
    studentSkillTable,
    "INSERT INTO classroom VALUES ('c1', 'CP', 2024, 0)",
    "INSERT INTO student VALUES ('p1', 'c1', 'Zoé', '<p>bien</p>')",
    "INSERT INTO student VALUES ('p2', 'c1', 'Léo', '')",
    ...extraRows,
  ]) {
    await db.execute(text)
  }
  const before = await snapshot(db)
  await db.close()
  return { file, before }
}

const version1Rows = [
  `INSERT INTO student_skill VALUES ('d1', 'p1', NULL, 'FRANÇAIS', 0, '{"color":"#A8D0E6","icon":"fa-solid fa-book"}', 0)`,
  "INSERT INTO student_skill VALUES ('m1', 'p1', 'd1', 'Langage oral', 1, NULL, 1)",
  `INSERT INTO student_skill VALUES ('s1', 'p1', 'm1', 'Nommer', 2, '{"comment":"oui","obtainingMonth":"Mars","valid":true,"picture":""}', 7)`,
]

beforeEach(() => startRecording())
afterEach(() => closeSchoolDatabase())

// The steps of a statement's plan, nested as EXPLAIN QUERY PLAN nests them.
async function planOf(db, query, values) {
  const steps = await db.select(`EXPLAIN QUERY PLAN ${query}`, values)
  const below = (parent) =>
    steps
      .filter((step) => step.parent === parent)
      .map((step) => {
        const children = below(step.id)
        return children.length ? { [step.detail]: children } : step.detail
      })
  return below(0)
}

const classStatementPlan = [
  {
    'MATERIALIZE mainskill': [
      {
        'MATERIALIZE domain': [
          'SEARCH student USING COVERING INDEX student_classroom (classroom=?)',
          'SEARCH student_skill USING INDEX student_skill_domain (student=?)',
          'USE TEMP B-TREE FOR GROUP BY',
        ],
      },
      'SCAN domain',
      'SEARCH student_skill USING INDEX student_skill_parent (parent=?)',
      'USE TEMP B-TREE FOR GROUP BY',
    ],
  },
  'SCAN mainskill',
  'SEARCH student_skill USING INDEX student_skill_parent (parent=?)',
  'USE TEMP B-TREE FOR GROUP BY',
]

describe('SchoolDatabase connection', () => {
  it('refuses to open before the path is known, then opens after initPath', async () => {
    expect(SchoolDatabase.getDbFilePath()).toBeUndefined()
    await expect(SchoolDatabase.get()).rejects.toThrow("Le chemin de la base de données n'est pas défini.")
    expect(await notifiedErrors()).toEqual(["Le chemin de la base de données n'est pas défini."])
    const folder = tempFolder()
    expect(await SchoolDatabase.initPath(folder)).toBe(path.join(folder, 'data.sqlite'))
    const first = await SchoolDatabase.get()
    expect(await SchoolDatabase.get()).toBe(first)
    expect(first.getConnector()).toBe(first.db)
  })

  it('shares one opening between callers that ask at once on a new file, then gives the same object', async () => {
    await SchoolDatabase.initPath(tempFolder())
    startRecording()
    const opened = await Promise.all([SchoolDatabase.get(), SchoolDatabase.get(), SchoolDatabase.get()])
    expect(new Set(opened).size).toBe(1)
    expect(await SchoolDatabase.get()).toBe(opened[0])
    const db = opened[0].getConnector()
    expect(await db.select("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table'")).toEqual([{ n: 5 }])
    expect(await db.select('SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }])
    expect(await notifiedErrors()).toEqual([])
  })

  it('gives a new file the five tables with their texts, the version row "2" and WAL mode', async () => {
    const folder = tempFolder()
    await SchoolDatabase.initPath(folder)
    const db = (await SchoolDatabase.get()).getConnector()
    const tables = await db.select("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid")
    expect(tables).toEqual([
      { name: 'settings', sql: schema.createSettingsTableQuery.replace(' IF NOT EXISTS', '') },
      { name: 'classroom', sql: schema.createClassroomTableQuery.replace(' IF NOT EXISTS', '') },
      { name: 'classroom_skill', sql: schema.createClassroomSkillTableQuery.replace(' IF NOT EXISTS', '') },
      { name: 'student', sql: schema.createStudentTableQuery.replace(' IF NOT EXISTS', '') },
      { name: 'student_skill', sql: schema.createStudentSkillTableQuery.replace(' IF NOT EXISTS', '') },
    ])
    expect(tables[2].sql).toBe(
      'CREATE TABLE classroom_skill (\n    id VARCHAR(36) PRIMARY KEY,\n    classroom VARCHAR(36) NOT NULL,\n' +
        '    parent VARCHAR(36),\n    title VARCHAR(255) NOT NULL,\n    depth INTEGER NOT NULL,\n    options TEXT,\n' +
        '    FOREIGN KEY (classroom) REFERENCES classroom(id),\n' +
        '    FOREIGN KEY (parent) REFERENCES classroom_skill(id)\n)',
    )
    expect(await db.select('SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }])
    expect(await db.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }])
    expect(fs.existsSync(path.join(folder, 'data.sqlite-wal'))).toBe(true)
    expect(await db.select("SELECT name FROM sqlite_master WHERE type = 'index' AND sql NOT NULL ORDER BY name")).toEqual([
      { name: 'student_classroom' },
      { name: 'student_skill_domain' },
      { name: 'student_skill_parent' },
      { name: 'student_skill_position' },
    ])
    expect(await SchoolDatabase.getVersion(SchoolDatabase.instance)).toBe(2)
    expect(await notifiedErrors()).toEqual([])
  })

  it.each([
    ['opened once and left without tables', async (file) => (await Database.load(`sqlite:${file}`)).close()],
    ['of zero bytes', async (file) => fs.writeFileSync(file, '')],
  ])('gives an existing file that holds no table at all the schema: a file %s', async (_, leave) => {
    const folder = tempFolder()
    await leave(path.join(folder, 'data.sqlite'))
    await SchoolDatabase.initPath(folder)
    const db = (await SchoolDatabase.get()).getConnector()
    expect((await db.select(schema.selectTablesQuery)).map((t) => t.name)).toEqual([
      'settings',
      'classroom',
      'classroom_skill',
      'student',
      'student_skill',
    ])
    expect(await db.select('SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }])
    expect(await db.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }])
    expect(await notifiedErrors()).toEqual([])
  })

  it('writes the schema whole or not at all: a step that fails leaves the file without any table', async () => {
    // A view in the place of the pupils' table: its CREATE TABLE IF NOT EXISTS
    // passes, and its index cannot be made.
    const folder = tempFolder()
    const file = path.join(folder, 'data.sqlite')
    const raw = await Database.load(`sqlite:${file}`)
    await raw.execute('CREATE VIEW student_skill AS SELECT 1 AS parent, 1 AS position')
    await raw.close()
    await SchoolDatabase.initPath(folder)
    await expect(SchoolDatabase.get()).rejects.toThrow('views may not be indexed')
    await closeSchoolDatabase()
    const db = await Database.load(`sqlite:${file}`)
    expect(await db.select("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")).toEqual([
      { type: 'view', name: 'student_skill' },
    ])
    await db.close()
  })

  it('leaves a version-2 file unchanged when opening it', async () => {
    const folder = tempFolder()
    await SchoolDatabase.initPath(folder)
    const db = (await SchoolDatabase.get()).getConnector()
    await db.execute("INSERT INTO classroom VALUES ('c1', 'CP', 2024, 0)")
    const before = await snapshot(db)
    await closeSchoolDatabase()
    await SchoolDatabase.initPath(folder)
    const reopened = await SchoolDatabase.get()
    expect(await SchoolDatabase.updateDb(reopened)).toBe(false)
    expect(await snapshot(reopened.getConnector())).toEqual(before)
  })

  it('gives a version-2 file without indexes the indexes of its statements, and changes nothing else', async () => {
    const folder = tempFolder()
    // A file as earlier builds left it: the schema and some rows, no index.
    const { before } = await writeDataFile(folder, schema.createStudentSkillTableQuery, version1Rows, 2)
    expect(before.objects.filter((o) => o.type === 'index')).toEqual([])

    await SchoolDatabase.initPath(folder)
    const db = (await SchoolDatabase.get()).getConnector()
    const after = await snapshot(db)
    expect(after.rows).toEqual(before.rows)
    expect(after.objects.filter((o) => o.type !== 'index')).toEqual(before.objects)
    expect(after.objects.filter((o) => o.type === 'index')).toEqual([
      {
        type: 'index',
        name: 'student_classroom',
        sql: 'CREATE INDEX student_classroom ON student (classroom, id)',
      },
      {
        type: 'index',
        name: 'student_skill_domain',
        sql: 'CREATE INDEX student_skill_domain ON student_skill (student) WHERE parent IS NULL',
      },
      {
        type: 'index',
        name: 'student_skill_parent',
        sql: 'CREATE INDEX student_skill_parent ON student_skill (parent)',
      },
      {
        type: 'index',
        name: 'student_skill_position',
        sql: 'CREATE INDEX student_skill_position ON student_skill (position)',
      },
    ])
    // The class statement starts from the classroom's pupils and reads only
    // their domain rows, then finds each domain's main skills and each main
    // skill's results through the parent index: its cost grows with the
    // classroom, not with the data folder. A pupil node written finds the
    // highest position through the position index.
    expect(await planOf(db, schema.progressByDomainByMonthQuery, ['c1'])).toEqual(classStatementPlan)
    const insertPlan = await planOf(db, insertStudentSkillQuery, ['n', 's', null, 't', 2, null])
    expect(JSON.stringify(insertPlan)).toContain('COVERING INDEX student_skill_position')
    expect(await notifiedErrors()).toEqual([])

    // A file that has it is left as it is.
    await closeSchoolDatabase()
    await SchoolDatabase.initPath(folder)
    expect(await snapshot((await SchoolDatabase.get()).getConnector())).toEqual(after)
  })

  it('plans the class statement from the classroom on a new file too, whatever the folder holds', async () => {
    const folder = tempFolder()
    await SchoolDatabase.initPath(folder)
    const db = await SchoolDatabase.get()
    const sql = db.getConnector()
    expect(await planOf(sql, schema.progressByDomainByMonthQuery, ['none'])).toEqual(classStatementPlan)
    // Other classrooms in the file do not change it.
    const model = { title: 'M', skills: [{ title: 'D', color: '#000000', icon: 'x', skills: [{ title: 'M', skills: [{ title: 'S' }] }] }] }
    for (const name of ['A', 'B', 'C']) {
      const classroomId = await db.createClassroom(name, 2025, model)
      for (const pupil of ['1', '2']) await db.createStudent(classroomId, pupil)
    }
    const [{ id }] = await sql.select('SELECT id FROM classroom LIMIT 1')
    expect(await planOf(sql, schema.progressByDomainByMonthQuery, [id])).toEqual(classStatementPlan)
  })

  it('reports a missing version row and goes on with the file unchanged', async () => {
    const folder = tempFolder()
    await SchoolDatabase.initPath(folder)
    const db = (await SchoolDatabase.get()).getConnector()
    await db.execute('DELETE FROM settings')
    await closeSchoolDatabase()
    startRecording()
    await SchoolDatabase.initPath(folder)
    const reopened = await SchoolDatabase.get()
    expect(await notifiedErrors()).toEqual(['Version de la base de données non trouvée'])
    expect(await reopened.getConnector().select('SELECT * FROM settings')).toEqual([])
  })
})

describe('SchoolDatabase migration from version 1', () => {
  it('moves every row with its seven values, keeps student_skill_old, and does nothing at the next start', async () => {
    const folder = tempFolder()
    const { before } = await writeDataFile(folder, v1StudentSkill, version1Rows)
    await SchoolDatabase.initPath(folder)
    const db = (await SchoolDatabase.get()).getConnector()
    const cols = 'id, student, parent, title, depth, data, position'
    expect(await db.select(`SELECT ${cols} FROM student_skill ORDER BY position`)).toEqual(before.rows.student_skill)
    expect(await db.select(`SELECT ${cols} FROM student_skill_old ORDER BY position`)).toEqual(before.rows.student_skill)
    expect(await db.select('SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }])
    const [table] = await db.select("SELECT sql FROM sqlite_master WHERE name = 'student_skill'")
    expect(table.sql).toBe(schema.createStudentSkillTableQuery.replace(' IF NOT EXISTS', ''))
    // Two pupils may now hold copies of one node.
    await db.execute("INSERT INTO student_skill VALUES ('d1', 'p2', NULL, 'FRANÇAIS', 0, NULL, 8)")
    expect(await notifiedErrors()).toEqual([])

    const migrated = await snapshot(db)
    await closeSchoolDatabase()
    await SchoolDatabase.initPath(folder)
    const again = await SchoolDatabase.get()
    expect(await snapshot(again.getConnector())).toEqual(migrated)
  })

  it.each([
    [
      'a pupil row that refers to no pupil',
      v1StudentSkill,
      [...version1Rows, "INSERT INTO student_skill VALUES ('x1', 'nobody', NULL, 'ARTS', 0, NULL, 9)"],
      'FOREIGN KEY',
    ],
    [
      'an old table without the position column',
      v1StudentSkill.replace(',\n    position INTEGER DEFAULT 0', ''),
      ["INSERT INTO student_skill VALUES ('d1', 'p1', NULL, 'FRANÇAIS', 0, NULL)"],
      'position',
    ],
  ])('leaves the file exactly as it was when a step fails: %s', async (_, table, rows, causePart) => {
    const folder = tempFolder()
    const { before } = await writeDataFile(folder, table, rows)
    await SchoolDatabase.initPath(folder)
    const opened = await SchoolDatabase.get()
    expect(await snapshot(opened.getConnector())).toEqual(before)
    const [message, ...others] = await notifiedErrors()
    expect(others).toEqual([])
    expect(message).toMatch(/^La mise à jour de la base de données vers la version 2 a échoué ; le fichier n'a pas été modifié : /)
    expect(message).toContain(causePart)

    // The next start tries again from the same state and fails the same way.
    await closeSchoolDatabase()
    await SchoolDatabase.initPath(folder)
    expect(await snapshot((await SchoolDatabase.get()).getConnector())).toEqual(before)
  })
})
