// Pupil half of SchoolDatabase: pupil rows, each pupil's copy of the classroom
// tree with its results, and the class-wide operations that change the
// classroom tree and every pupil's copy together. Installed as instance
// methods of SchoolDatabase, so `this.db` is the SQL handle.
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

const selectStudentSkillQuery = 'SELECT * FROM student_skill WHERE id=$1 AND student=$2'
const selectStudentSkillsQuery = 'SELECT * FROM student_skill WHERE student=$1 ORDER BY position'
const deleteStudentSkillQuery = 'DELETE FROM student_skill WHERE id = $1 AND student = $2'
const selectSkillClassroomQuery = 'SELECT classroom FROM classroom_skill WHERE id = $1'
const selectClassroomSkillResultsQuery =
  'SELECT student_skill.student, student_skill.data FROM student_skill ' +
  'JOIN student ON student.id = student_skill.student WHERE student.classroom = $1 AND student_skill.id = $2'

// A skill row's result; a row without data holds the default one.
const resultOfRow = (row) => (row.data === null ? { ...defaultSkillResult } : JSON.parse(row.data))

function compactJson(value) {
  return value === null || value === undefined ? null : JSON.stringify(value)
}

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

  // Resolves once the classroom tree has been copied, so a caller that opens
  // the new pupil sees the whole tree and a failed copy is reported to it.
  async createStudent(classroomId, name, copySkills = true) {
    const id = uuidv4()
    await this.db.execute('INSERT INTO student VALUES ($1, $2, $3, $4)', [id, classroomId, name, ''])
    if (copySkills) {
      const copied = await this.copyClassroomSkillToStudent(classroomId, id)
      if (copied !== true) throw new AppError('Erreur à la copie des compétences')
    }
    return id
  },

  async copyClassroomSkillToStudent(classroomId, studentId) {
    const rows = await this.db.select('SELECT * FROM classroom_skill WHERE classroom=$1', [classroomId])
    for (const row of rows) {
      await this.db.execute(insertStudentSkillQuery, SkillTreeModel.createStudentSkillDb(row, studentId))
    }
    return true
  },

  async deleteStudent(id) {
    await this.deleteStudentSkills(id)
    const { rowsAffected } = await this.db.execute('DELETE FROM student WHERE id = $1', [id])
    return rowsAffected > 0
  },

  async deleteStudentSkills(id) {
    const { rowsAffected } = await this.db.execute('DELETE FROM student_skill WHERE student = $1', [id])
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
  // hold rows with the same ids.
  async deleteSkillFromStudent(studentId, nodeId) {
    try {
      await this.getStudentSkill(studentId, nodeId)
      await this.deleteStudentSubSkillsTree(studentId, nodeId)
      await this.db.execute(deleteStudentSkillQuery, [nodeId, studentId])
      return true
    } catch {
      return false
    }
  },

  async deleteStudentSubSkillsTree(studentId, nodeId) {
    const children = await this.db.select('SELECT * FROM student_skill WHERE student = $1 AND parent = $2', [
      studentId,
      nodeId,
    ])
    for (const child of children) {
      if (child.depth < depthSkill) await this.deleteStudentSubSkillsTree(studentId, child.id)
      await this.db.execute(deleteStudentSkillQuery, [child.id, studentId])
    }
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

  async updateStudentEvaluation(id, evaluation) {
    const { rowsAffected } = await this.db.execute('UPDATE student SET evaluation = $1 WHERE id = $2', [evaluation, id])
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

  // Validates one skill of one pupil with a group's record, keeping what the
  // pupil's result already holds (see group-validation.js). The result is read
  // when the write is made, so a change saved meanwhile is kept too. Resolves
  // true when the row was written; false for a pupil left as it is (already
  // validated) or without that skill.
  async validateStudentSkillForGroup(studentId, nodeId, groupResult) {
    const rows = await this.db.select(selectStudentSkillQuery, [nodeId, studentId])
    if (rows.length === 0) return false
    const merged = mergeGroupResult(resultOfRow(rows[0]), groupResult)
    if (merged === null) return false
    return this.updateStudentSkillOptions(studentId, nodeId, merged)
  },

  async getClassroomIdFromSkillId(id) {
    const rows = await this.db.select(selectSkillClassroomQuery, [id])
    if (rows.length === 0) throw new AppError(`Aucune classe possédant le skill ${id} n'a été trouvé.`)
    return rows[0].classroom
  },

  // The classroom node and every pupil's copy share one new id. The pupils'
  // inserts are sent together; one failure rejects with the first error while
  // the others still run to their end.
  async addSkillToClassroomAndStudents(parentId, title, result) {
    const id = await this.addSkillToClassroom(parentId, title)
    const classroomId = await this.getClassroomIdFromSkillId(id)
    const students = await this.getStudents(classroomId)
    await Promise.all(students.map((student) => this.addSkillToStudent(student.id, parentId, title, id, result)))
    return id
  },

  async deleteSkillToClassroomAndStudents(id) {
    const rows = await this.db.select(selectSkillClassroomQuery, [id])
    if (rows.length === 0) {
      throw new AppError(`La classe appartenant à la compétence ${id} n'a pas été trouvée.`)
    }
    const deleted = await this.deleteClassroomSkill(id)
    if (!deleted) throw new AppError("L'identifiant n'existe pas")
    const students = await this.getStudents(rows[0].classroom)
    // One pupil after another; a pupil that lacks the node is reported by
    // deleteSkillFromStudent and the walk goes on.
    for (const student of students) await this.deleteSkillFromStudent(student.id, id)
    return id
  },

  async updateClassroomAndStudentsSkillTitle(id, title) {
    const changed = await this.updateClassroomSkillTitle(id, title)
    if (!changed) throw new AppError(`Problème de mise à jour du titre de la compétence ${id}`)
    await this.db.execute('UPDATE student_skill SET title = $1 WHERE id = $2', [title, id])
    return true
  },

  async clean() {
    for (const table of ['student_skill', 'student', 'classroom_skill', 'classroom']) {
      try {
        await this.db.execute(`DELETE FROM ${table}`)
      } catch (cause) {
        console.error(cause)
        throw new AppError(`Erreur au nettoyage de ${table}`)
      }
    }
  },
}
