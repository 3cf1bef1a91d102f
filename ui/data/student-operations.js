// Pupil half of SchoolDatabase: pupil rows, each pupil's copy of the classroom
// tree with its results, and the class-wide operations that change the
// classroom tree and every pupil's copy together. Installed as instance
// methods of SchoolDatabase, so `this.db` is the SQL handle.
//
// What must take effect together is written with runBatch, in one transaction:
// a pupil with its whole tree, a pupil's deletion, a class-wide change with
// every pupil's copy, a group validation; a list of pupils goes with
// runBatches, one commit for the list, each pupil under a savepoint of its own.
// A failure, a kill or a power cut then leaves each of them whole or absent,
// never half a pupil, and each costs one commit (one sync of the journal)
// instead of one per statement. The reads that decide what to write are made
// first; the rows are written by the same INSERTs in the same order as ever, so
// their positions come out as before.
import { v4 as uuidv4 } from 'uuid'
import { AppError } from './app-error.js'
import { SkillTreeModel, defaultSkillResult, depthSkill } from './skill-tree-model.js'
import { buildSkillTree } from './skill-tree-builder.js'
import { mergeGroupResult } from './group-validation.js'
import { sortedByName } from './name-order.js'

// Every pupil node is written by this one statement. Its position is computed
// by the database when the statement runs, one above the highest position of
// the whole table, so rows sent together never share a number and a pupil's
// rows read back in the order they were written.
export const insertStudentSkillQuery =
  'INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, (SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))'

// The pupil list with each pupil's number of validated skills. Results are
// stored as compact JSON, so a validated one holds the text "valid":true; a
// comment with those characters is stored with its quotes escaped. The
// statement keeps its ORDER BY, but SQLite's own order compares bytes, which
// puts "Lucas" before "Léa": `getStudents` puts the rows in French order
// (name-order.js), the one rule for every list of names.
export const selectStudentsQuery = [
  '',
  'SELECT student.id, student.name, COUNT(student_skill.id) AS valid',
  'FROM student',
  'LEFT JOIN student_skill',
  `ON student.id = student_skill.student AND student_skill.data LIKE '%"valid":true%' AND student_skill.data NOT NULL`,
  'WHERE student.classroom = $1',
  'GROUP BY student.id',
  'ORDER BY student.name',
]
  .map((line, index) => (index === 0 ? line : `            ${line}`))
  .join('\n')

const insertStudentQuery = 'INSERT INTO student VALUES ($1, $2, $3, $4)'
const selectStudentSkillQuery = 'SELECT * FROM student_skill WHERE id=$1 AND student=$2'
const selectStudentSkillsQuery = 'SELECT * FROM student_skill WHERE student=$1 ORDER BY position'
const deleteStudentSkillQuery = 'DELETE FROM student_skill WHERE id = $1 AND student = $2'
const selectSkillClassroomQuery = 'SELECT classroom FROM classroom_skill WHERE id = $1'
const selectClassroomNodesQuery = 'SELECT * FROM classroom_skill WHERE classroom=$1'
const deleteStudentTreeQuery = 'DELETE FROM student_skill WHERE student = $1'
const deleteStudentQuery = 'DELETE FROM student WHERE id = $1'
const updateStudentSkillDataQuery = 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3'
// The node $2 and everything below it, in the trees of the pupils listed in $1
// (a JSON array of ids), deepest rows first: a row is deleted after its
// children, as the walk of the pupil's tree always deleted them.
const selectStudentSubtreesQuery = [
  'WITH RECURSIVE subtree(student, id, level) AS (',
  '    SELECT student, id, 0 FROM student_skill',
  '    WHERE id = $2 AND student IN (SELECT value FROM json_each($1))',
  '    UNION ALL',
  '    SELECT child.student, child.id, subtree.level + 1 FROM student_skill AS child',
  '    INNER JOIN subtree ON child.student = subtree.student AND child.parent = subtree.id',
  ')',
  'SELECT student, id, level FROM subtree ORDER BY level DESC',
].join('\n')
// The rows of one skill that the pupils listed in $2 (a JSON array) hold.
const selectStudentsSkillQuery =
  'SELECT student, data FROM student_skill WHERE id = $1 AND student IN (SELECT value FROM json_each($2))'
const selectClassroomSkillResultsQuery =
  'SELECT student_skill.student, student_skill.data FROM student_skill ' +
  'JOIN student ON student.id = student_skill.student WHERE student.classroom = $1 AND student_skill.id = $2'

// A skill row's result; a row without data holds the default one.
const resultOfRow = (row) => (row.data === null ? { ...defaultSkillResult } : JSON.parse(row.data))

function compactJson(value) {
  return value === null || value === undefined ? null : JSON.stringify(value)
}

// The INSERTs of a pupil's copy of the classroom nodes `rows`, in their order.
const copyStatements = (rows, studentId) =>
  rows.map((row) => ({ query: insertStudentSkillQuery, values: SkillTreeModel.createStudentSkillDb(row, studentId) }))

// The DELETEs of the rows that selectStudentSubtreesQuery found, in its order.
const subtreeDeletes = (rows) => rows.map((row) => ({ query: deleteStudentSkillQuery, values: [row.id, row.student] }))

export const studentOperations = {
  async getStudents(classroomId) {
    return sortedByName(await this.db.select(selectStudentsQuery, [classroomId]))
  },

  async getStudent(id) {
    let rows
    try {
      rows = await this.db.select('SELECT * FROM student WHERE id=$1', [id])
    } catch {
      rows = []
    }
    if (rows.length === 0) throw new AppError(`L'élève avec l'identifiant ${id} n'existe pas.`)
    return rows[0]
  },

  // The pupil's row and its copy of the classroom tree are written in one
  // transaction: the pupil exists with its whole tree, or not at all (a failed
  // copy rejects with the engine's text and leaves nothing). Resolves once
  // both are written, so a caller that opens the new pupil sees the whole tree.
  async createStudent(classroomId, name, copySkills = true) {
    const id = uuidv4()
    const rows = copySkills ? await this.db.select(selectClassroomNodesQuery, [classroomId]) : []
    await this.runBatch([
      { query: insertStudentQuery, values: [id, classroomId, name, ''] },
      ...copyStatements(rows, id),
    ])
    return id
  },

  // Several pupils from a list, each with its whole tree, each whole or absent,
  // all in one transaction: one commit (one sync) for the whole list. Resolves
  // one outcome per name, in order, as Promise.allSettled gives them: the new
  // pupil's id, or the reason it was not created.
  async createStudents(classroomId, names) {
    const rows = await this.db.select(selectClassroomNodesQuery, [classroomId])
    const ids = names.map(() => uuidv4())
    const outcomes = await this.runBatches(
      names.map((name, index) => [
        { query: insertStudentQuery, values: [ids[index], classroomId, name, ''] },
        ...copyStatements(rows, ids[index]),
      ]),
    )
    return outcomes.map((outcome, index) =>
      outcome.status === 'fulfilled' ? { status: 'fulfilled', value: ids[index] } : outcome,
    )
  },

  // The classroom's nodes copied into an existing pupil's tree, in the
  // classroom tree's order, all in one transaction.
  async copyClassroomSkillToStudent(classroomId, studentId) {
    const rows = await this.db.select(selectClassroomNodesQuery, [classroomId])
    await this.runBatch(copyStatements(rows, studentId))
    return true
  },

  // The tree and the row go together; a pupil that does not exist resolves false.
  async deleteStudent(id) {
    const [, { rowsAffected }] = await this.runBatch([
      { query: deleteStudentTreeQuery, values: [id] },
      { query: deleteStudentQuery, values: [id] },
    ])
    return rowsAffected > 0
  },

  async deleteStudentSkills(id) {
    const { rowsAffected } = await this.db.execute(deleteStudentTreeQuery, [id])
    return rowsAffected > 0
  },

  async getStudentSkill(studentId, nodeId) {
    const rows = await this.db.select(selectStudentSkillQuery, [nodeId, studentId])
    if (rows.length === 0) throw new AppError('Not found')
    return SkillTreeModel.studentSkillToObject(rows[0])
  },

  async getAllStudentSkills(studentId) {
    const rows = await this.db.select(selectStudentSkillsQuery, [studentId])
    if (rows.length === 0) throw new AppError(`Aucune compétence pour l'élève ${studentId}`)
    return rows.map((row) => SkillTreeModel.studentSkillToObject(row))
  },

  async getStudentSkillsTree(studentId) {
    const rows = await this.db.select(selectStudentSkillsQuery, [studentId])
    if (rows.length === 0) throw new AppError(`Aucune compétence pour l'élève ${studentId}`)
    return buildSkillTree(rows, SkillTreeModel.studentSkillToObject)
  },

  // Adds a node to one pupil's tree only. `result` left out means "not given"
  // (a new skill gets the default result); an explicit null stores NULL.
  async addSkillToStudent(studentId, parentId, title, nodeId, result) {
    let parent
    try {
      parent = await this.getStudentSkill(studentId, parentId)
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas dans l'élève ${studentId}`)
    }
    if (parent.depth === depthSkill) {
      throw new AppError('Impossible de créer des compétences de profondeur 4')
    }
    const id = nodeId || uuidv4()
    const data = SkillTreeModel.getStudentSkillDataAtCreate(parent.depth, result)
    try {
      await this.db.execute(insertStudentSkillQuery, [id, studentId, parentId, title, parent.depth + 1, data])
    } catch {
      throw new AppError('Impossible de créer la compétence')
    }
    return id
  },

  // Never rejects: a missing node has already been reported by the AppError of
  // getStudentSkill. Only this pupil's rows are touched, although other pupils
  // hold rows with the same ids. The node goes with its subtree, in one
  // transaction.
  async deleteSkillFromStudent(studentId, nodeId) {
    try {
      await this.getStudentSkill(studentId, nodeId)
      await this.deleteStudentSubSkillsTree(studentId, nodeId, true)
      return true
    } catch {
      return false
    }
  },

  // Deletes what lies below the node in the pupil's tree (and the node itself
  // with `withNode`), deepest rows first, in one transaction.
  async deleteStudentSubSkillsTree(studentId, nodeId, withNode = false) {
    const rows = await this.db.select(selectStudentSubtreesQuery, [JSON.stringify([studentId]), nodeId])
    await this.runBatch(subtreeDeletes(withNode ? rows : rows.filter((row) => row.level > 0)))
  },

  async renameStudent(id, name) {
    const { rowsAffected } = await this.db.execute('UPDATE student SET name = $2 WHERE id = $1', [id, name])
    return rowsAffected > 0
  },

  async updateStudentSkillTitle(studentId, nodeId, title) {
    const { rowsAffected } = await this.db.execute(
      'UPDATE student_skill SET title = $1 WHERE student = $2 AND id = $3',
      [title, studentId, nodeId],
    )
    return rowsAffected > 0
  },

  // With `expected`, the text is written only over that very text: a text
  // another window stored meanwhile is never overwritten unseen, and the
  // write then changes no row.
  async updateStudentEvaluation(id, evaluation, expected) {
    const { rowsAffected } =
      expected === undefined
        ? await this.db.execute('UPDATE student SET evaluation = $1 WHERE id = $2', [evaluation, id])
        : await this.db.execute('UPDATE student SET evaluation = $1 WHERE id = $2 AND evaluation IS $3', [
            evaluation,
            id,
            expected,
          ])
    return rowsAffected > 0
  },

  async updateStudentSkillOptions(studentId, nodeId, data) {
    const { rowsAffected } = await this.db.execute(
      'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
      [compactJson(data), studentId, nodeId],
    )
    return rowsAffected > 0
  },

  // Every result the classroom's pupils hold for one skill, by pupil id; a
  // pupil without that skill has no entry.
  async getClassroomSkillResults(classroomId, nodeId) {
    const rows = await this.db.select(selectClassroomSkillResultsQuery, [classroomId, nodeId])
    return new Map(rows.map((row) => [row.student, resultOfRow(row)]))
  },

  // Validates one skill for a group of pupils with a group's record, keeping
  // what each pupil's result already holds (see group-validation.js). The
  // results are read when the writes are made, so a change saved before is
  // kept too, and every pupil's write goes in one transaction: the group is
  // validated whole or not at all. Resolves, in the order of `studentIds`,
  // true for each pupil whose row was written; false for a pupil left as it is
  // (already validated) or without that skill.
  async validateSkillForGroup(studentIds, nodeId, groupResult) {
    const outcomes = await this.validateSkillForGroupOutcomes(studentIds, nodeId, groupResult)
    return outcomes.map((outcome) => outcome === 'written')
  },

  // The same, telling for each pupil what became of it: "written",
  // "already-validated" (left as it is), "no-skill" (the pupil's tree lacks
  // the skill) or "gone" (no such pupil: deleted in another window).
  async validateSkillForGroupOutcomes(studentIds, nodeId, groupResult) {
    const rows = await this.db.select(selectStudentsSkillQuery, [nodeId, JSON.stringify(studentIds)])
    const held = new Map(rows.map((row) => [row.student, resultOfRow(row)]))
    const updates = studentIds.map((studentId) =>
      held.has(studentId) ? mergeGroupResult(held.get(studentId), groupResult) : null,
    )
    await this.runBatch(
      updates.flatMap((merged, index) =>
        merged === null
          ? []
          : [{ query: updateStudentSkillDataQuery, values: [compactJson(merged), studentIds[index], nodeId] }],
      ),
    )
    const lacking = studentIds.filter((studentId) => !held.has(studentId))
    const gone = new Set(lacking.length > 0 ? await this.goneStudents(lacking) : [])
    return studentIds.map((studentId, index) => {
      if (updates[index] !== null) return 'written'
      if (held.has(studentId)) return 'already-validated'
      return gone.has(studentId) ? 'gone' : 'no-skill'
    })
  },

  async validateStudentSkillForGroup(studentId, nodeId, groupResult) {
    const [written] = await this.validateSkillForGroup([studentId], nodeId, groupResult)
    return written
  },

  async getClassroomIdFromSkillId(id) {
    const rows = await this.db.select(selectSkillClassroomQuery, [id])
    if (rows.length === 0) throw new AppError(`Aucune classe possédant le skill ${id} n'a été trouvé.`)
    return rows[0].classroom
  },

  // The classroom node and every pupil's copy share one new id, and are
  // written in one transaction. A pupil whose tree lacks the parent (removed
  // for that pupil alone) gets no copy; the others do, and the operation then
  // rejects with the AppError of the first such pupil, as addSkillToStudent
  // reports it.
  async addSkillToClassroomAndStudents(parentId, title, result) {
    const { parent, statement: classroomNode, id } = await this.classroomSkillInsert(parentId, title)
    const students = await this.getStudents(parent.classroom)
    const holders = await this.db.select(selectStudentsSkillQuery, [
      parentId,
      JSON.stringify(students.map((student) => student.id)),
    ])
    const holding = new Set(holders.map((row) => row.student))
    const data = SkillTreeModel.getStudentSkillDataAtCreate(parent.depth, result)
    const copies = students
      .filter((student) => holding.has(student.id))
      .map((student) => ({
        query: insertStudentSkillQuery,
        values: [id, student.id, parentId, title, parent.depth + 1, data],
      }))
    try {
      await this.runBatch([classroomNode, ...copies])
    } catch {
      throw new AppError('Impossible de créer la compétence')
    }
    const missing = students.find((student) => !holding.has(student.id))
    if (missing) {
      new AppError('Not found')
      throw new AppError(`Le skill parent ${parentId} n'existe pas dans l'élève ${missing.id}`)
    }
    return id
  },

  // The classroom node with its subtree and every pupil's copy with its
  // subtree (nodes added for that pupil alone below it included) go in one
  // transaction. A pupil that lacks the node is reported with "Not found", as
  // deleteSkillFromStudent reports it, and the others lose theirs.
  async deleteSkillToClassroomAndStudents(id) {
    const rows = await this.db.select(selectSkillClassroomQuery, [id])
    if (rows.length === 0) {
      throw new AppError(`La classe appartenant à la compétence ${id} n'a pas été trouvée.`)
    }
    const students = await this.getStudents(rows[0].classroom)
    const studentIds = JSON.stringify(students.map((student) => student.id))
    const pupilRows = await this.db.select(selectStudentSubtreesQuery, [studentIds, id])
    let classroomDeletes
    try {
      classroomDeletes = await this.classroomSubtreeDeletes(id)
      await this.runBatch([...classroomDeletes, ...subtreeDeletes(pupilRows)])
    } catch {
      throw new AppError("L'identifiant n'existe pas")
    }
    const holding = new Set(pupilRows.filter((row) => row.level === 0).map((row) => row.student))
    for (const student of students) if (!holding.has(student.id)) new AppError('Not found')
    return id
  },

  // The classroom node and every pupil's copy are renamed in one transaction.
  // `options`, when given, are the node's new options (a domain's icon and
  // colour), stored in the same transaction as its name.
  async updateClassroomAndStudentsSkillTitle(id, title, options) {
    const [classroomNode] = await this.runBatch([
      { query: 'UPDATE classroom_skill SET title = $1 WHERE id = $2', values: [title, id] },
      {
        query:
          'UPDATE student_skill SET title = $1 WHERE id = $2 AND EXISTS (SELECT 1 FROM classroom_skill WHERE id = $2)',
        values: [title, id],
      },
      ...(options === undefined
        ? []
        : [{ query: 'UPDATE classroom_skill SET options = $1 WHERE id = $2', values: [JSON.stringify(options), id] }]),
    ])
    if (classroomNode.rowsAffected === 0) {
      throw new AppError(`Problème de mise à jour du titre de la compétence ${id}`)
    }
    return true
  },

  // Saves what the skills editor changed of one classroom node, and only
  // that: a new `title` (the classroom node and every pupil's copy), a new
  // domain `color` (the classroom node's options, its other members as
  // stored). Another window may have changed the other one since this window
  // read the node, and it stays (its icon too). Resolves false, writing nothing, when the
  // node is no longer there; true otherwise.
  async updateClassroomSkillChanges(id, { title, color }) {
    const statements = []
    if (title !== undefined) {
      statements.push(
        { query: 'UPDATE classroom_skill SET title = $1 WHERE id = $2', values: [title, id] },
        {
          query:
            'UPDATE student_skill SET title = $1 WHERE id = $2 AND EXISTS (SELECT 1 FROM classroom_skill WHERE id = $2)',
          values: [title, id],
        },
      )
    }
    if (color !== undefined) {
      statements.push({
        // The icon as stored now, then the new colour, in the order the
        // editor always wrote them.
        query:
          "UPDATE classroom_skill SET options = json_object('icon', IFNULL(json_extract(options, '$.icon'), ''), 'color', $1) WHERE id = $2",
        values: [color, id],
      })
    }
    if (statements.length === 0) return (await this.findClassroomSkill(id)) !== null
    // The first statement changes the classroom node: no row, no node.
    const [classroomNode] = await this.runBatch(statements)
    return classroomNode.rowsAffected > 0
  },

  async clean() {
    const tables = ['student_skill', 'student', 'classroom_skill', 'classroom']
    for (const table of tables) {
      try {
        await this.db.execute(`DELETE FROM ${table}`)
      } catch (cause) {
        console.error(cause)
        throw new AppError(`Erreur au nettoyage de ${table}`)
      }
    }
  },
}
