// Classroom half of SchoolDatabase: classroom rows and the classroom's skill
// tree. These are installed as instance methods of SchoolDatabase, so `this.db`
// is the SQL handle. What must take effect together (a classroom with its
// tree, a classroom's deletion, a node with its subtree) is written with
// runBatch, in one transaction: whole or not at all, with one commit.
import { v4 as uuidv4 } from 'uuid'
import { AppError, causeText } from './app-error.js'
import { SkillTreeModel, depthSkill } from './skill-tree-model.js'
import { buildSkillTree } from './skill-tree-builder.js'

const insertClassroomSkillQuery = 'INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)'
const selectClassroomSkillQuery = 'SELECT * FROM classroom_skill WHERE id=$1'
const selectClassroomSkillsQuery = 'SELECT * FROM classroom_skill WHERE classroom=$1'
const deleteClassroomSkillQuery = 'DELETE FROM classroom_skill WHERE id = $1'
// The node $1 and everything below it, deepest rows first: a row is deleted
// after its children, so no row ever loses its parent row first.
const selectClassroomSubtreeQuery = [
  'WITH RECURSIVE subtree(id, level) AS (',
  '    SELECT id, 0 FROM classroom_skill WHERE id = $1',
  '    UNION ALL',
  '    SELECT child.id, subtree.level + 1 FROM classroom_skill AS child',
  '    INNER JOIN subtree ON child.parent = subtree.id',
  ')',
  'SELECT id, level FROM subtree ORDER BY level DESC',
].join('\n')

// Deletes the tree rows of every pupil of a classroom in one statement.
export const deleteClassroomStudentSkillsQuery = [
  'DELETE FROM student_skill',
  '            WHERE student_skill.student IN (',
  '                    SELECT student.id',
  '                    FROM student',
  '                    INNER JOIN student_skill',
  '                    ON student.id = student_skill.student',
  '                    WHERE student.classroom = $1',
  '            )',
].join('\n')

export const classroomOperations = {
  // The classrooms of one state in the table's order, that of creation.
  async getClassrooms(archived = false) {
    return this.db.select('SELECT * FROM classroom WHERE archived=$1', [archived ? 1 : 0])
  },

  // The first classroom that is not archived, in order of creation. Having
  // none is an expected state (the creation wizard opens), so the error is a
  // plain one that reports nothing.
  async getDefaultClassroom() {
    const classrooms = await this.getClassrooms(false)
    if (classrooms.length === 0) throw new Error('Aucune classe trouvée.')
    return classrooms[0].id
  },

  async getClassroom(id) {
    let rows
    try {
      rows = await this.db.select('SELECT * FROM classroom WHERE id=$1', [id])
    } catch {
      rows = []
    }
    if (rows.length === 0) throw new AppError(`La classe avec l'identifiant ${id} n'existe pas.`)
    return rows[0]
  },

  // The classroom row and its whole tree in one transaction: the classroom
  // exists with all of its nodes, or not at all. A model without nodes and
  // without a title is refused before anything is written.
  async createClassroom(name, startYear, model) {
    const id = uuidv4()
    const rows = SkillTreeModel.parseSkillsModel(id, model)
    if (rows.length === 0 && model.title === '') throw new AppError(`Modèle sans compétences ${model.title}`)
    const classroomRow = { query: 'INSERT INTO classroom VALUES ($1, $2, $3, false)', values: [id, name, startYear] }
    if (rows.length === 0) {
      await this.runBatch([classroomRow])
      return id
    }
    return this.insertClassroomSkills(rows, id, name, [classroomRow])
  },

  // The nodes in pre-order, so every node's parent row exists when the node is
  // written (foreign keys are enforced), after the statements `before`, all in
  // one transaction: a failing INSERT leaves none of them written.
  async insertClassroomSkills(rows, classroomId, classroomName, before = []) {
    try {
      await this.runBatch([...before, ...rows.map((values) => ({ query: insertClassroomSkillQuery, values }))])
    } catch (cause) {
      console.error(cause)
      throw new AppError(
        `Erreur lors de l'insertion des compétences pour la classe ${classroomName}: ${causeText(cause)}`,
      )
    }
    return classroomId
  },

  async setClassroomArchiveState(id, archived) {
    await this.db.execute('UPDATE classroom SET archived = $2 WHERE id = $1', [id, archived ? 1 : 0])
    return true
  },

  // Rows that refer to the classroom go first, since the foreign keys have no
  // cascading action; the four statements run in one transaction, so a
  // failing one leaves the classroom whole.
  async deleteClassroom(id) {
    const outcomes = await this.runBatch([
      { query: deleteClassroomStudentSkillsQuery, values: [id] },
      { query: 'DELETE FROM student WHERE classroom = $1', values: [id] },
      { query: 'DELETE FROM classroom_skill WHERE classroom = $1', values: [id] },
      { query: 'DELETE FROM classroom WHERE id = $1', values: [id] },
    ])
    if (outcomes[3].rowsAffected === 0) throw new AppError(`La classe ${id} n'a pas été trouvée.`)
    return true
  },

  async deleteStudentsFromClassroom(id) {
    await this.db.execute(deleteClassroomStudentSkillsQuery, [id])
    const { rowsAffected } = await this.db.execute('DELETE FROM student WHERE classroom = $1', [id])
    return rowsAffected > 0
  },

  async deleteClassroomSkills(id) {
    await this.db.execute('DELETE FROM classroom_skill WHERE classroom = $1', [id])
    return true
  },

  async getClassroomSkill(id) {
    const rows = await this.db.select(selectClassroomSkillQuery, [id])
    if (rows.length === 0) throw new AppError(`Impossibl d'obtenir la compétence ${id}`)
    return SkillTreeModel.classroomSkillToObject(rows[0])
  },

  async getAllClassroomSkills(classroomId) {
    const rows = await this.db.select(selectClassroomSkillsQuery, [classroomId])
    if (rows.length === 0) {
      throw new AppError(`Impossible d'obtenir les compétences de la classe ${classroomId}`)
    }
    return rows.map((row) => SkillTreeModel.classroomSkillToObject(row))
  },

  async getClassroomSkillsTree(classroomId) {
    const rows = await this.db.select(selectClassroomSkillsQuery, [classroomId])
    if (rows.length === 0) {
      throw new AppError(`Impossible d'obtenir les compétences de la classe ${classroomId}`)
    }
    return buildSkillTree(rows, SkillTreeModel.classroomSkillToObject)
  },

  async addSkillToClassroom(parentId, title) {
    const { statement, id } = await this.classroomSkillInsert(parentId, title)
    try {
      await this.db.execute(statement.query, statement.values)
    } catch {
      throw new AppError('Impossible de créer la compétence')
    }
    return id
  },

  // The INSERT of a new child of the classroom node `parentId`, with its new
  // id and the parent row; a missing parent, or one at the skills' depth, is
  // refused with its AppError.
  async classroomSkillInsert(parentId, title) {
    let rows
    try {
      rows = await this.db.select(selectClassroomSkillQuery, [parentId])
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas.`)
    }
    if (rows.length === 0) throw new AppError(`Impossible de trouver la compétence ${parentId}`)
    const parent = rows[0]
    if (!(parent.depth < depthSkill)) {
      throw new AppError('Impossible de créer des compétences de profondeur 4')
    }
    const id = uuidv4()
    const values = [id, parent.classroom, parent.id, title, parent.depth + 1, null]
    return { parent, id, statement: { query: insertClassroomSkillQuery, values } }
  },

  // Never rejects: a missing node has already been reported by the AppError of
  // getClassroomSkill, and the caller only needs to know whether it worked.
  // The node goes with its subtree, in one transaction.
  async deleteClassroomSkill(id) {
    try {
      await this.runBatch(await this.classroomSubtreeDeletes(id))
      return true
    } catch {
      return false
    }
  },

  // The DELETEs of the node and its subtree, deepest rows first; a missing
  // node is refused with the AppError of getClassroomSkill.
  async classroomSubtreeDeletes(id) {
    await this.getClassroomSkill(id)
    const rows = await this.db.select(selectClassroomSubtreeQuery, [id])
    return rows.map((row) => ({ query: deleteClassroomSkillQuery, values: [row.id] }))
  },

  // Deletes what lies below the node, deepest rows first, in one transaction.
  async deleteTreeClassroomSkills(id) {
    const rows = await this.db.select(selectClassroomSubtreeQuery, [id])
    await this.runBatch(
      rows.filter((row) => row.level > 0).map((row) => ({ query: deleteClassroomSkillQuery, values: [row.id] })),
    )
  },

  async renameClassroom(id, name) {
    const { rowsAffected } = await this.db.execute('UPDATE classroom SET name = $2 WHERE id = $1', [id, name])
    return rowsAffected === 1
  },

  async updateClassroomSkillTitle(id, title) {
    const { rowsAffected } = await this.db.execute('UPDATE classroom_skill SET title = $1 WHERE id = $2', [title, id])
    return rowsAffected > 0
  },

  async updateClassroomSkillOptions(id, options) {
    const text = options === null || options === undefined ? null : JSON.stringify(options)
    const { rowsAffected } = await this.db.execute('UPDATE classroom_skill SET options = $1 WHERE id = $2', [text, id])
    return rowsAffected > 0
  },

  // The trees are read together; the map is still filled in classroom order,
  // so a later classroom of the same name replaces the earlier one's model
  // while its key keeps the place where it first appeared.
  async getModelsFromDatabase() {
    const classrooms = await this.getClassrooms(false)
    const models = await Promise.all(classrooms.map((c) => this.getModelFromClassroom(c.id, c.name)))
    const map = {}
    for (const model of models) map[model.title] = model
    return map
  },

  async getModelFromClassroom(id, name) {
    return { title: name, skills: await this.getClassroomSkillsTree(id) }
  },
}
