// Classroom half of SchoolDatabase: classroom rows and the classroom's skill
// tree. These are installed as instance methods of SchoolDatabase, so `this.db`
// is the SQL handle. Statements are sent one after another where their order
// matters; no transaction is used, so each statement commits by itself.
import { v4 as uuidv4 } from 'uuid'
import { AppError, causeText } from './app-error.js'
import { SkillTreeModel, depthSkill } from './skill-tree-model.js'
import { buildSkillTree } from './skill-tree-builder.js'
import { sortedByName } from './name-order.js'

const insertClassroomSkillQuery = 'INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)'
const selectClassroomSkillQuery = 'SELECT * FROM classroom_skill WHERE id=$1'
const selectClassroomSkillsQuery = 'SELECT * FROM classroom_skill WHERE classroom=$1'
const deleteClassroomSkillQuery = 'DELETE FROM classroom_skill WHERE id = $1'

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

// The classrooms of one state in the table's order, that of creation.
function classroomRows(db, archived) {
  return db.select('SELECT * FROM classroom WHERE archived=$1', [archived ? 1 : 0])
}

export const classroomOperations = {
  // The classrooms of one state in name order (name-order.js): the tabs, the
  // archives of the settings and the wizard's list of classrooms to copy.
  // Classrooms of the same name stay in order of creation.
  async getClassrooms(archived = false) {
    return sortedByName(await classroomRows(this.db, archived))
  },

  // The first classroom that is not archived, in order of creation. Having
  // none is an expected state (the creation wizard opens), so the error is a
  // plain one that reports nothing.
  async getDefaultClassroom() {
    const classrooms = await classroomRows(this.db, false)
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

  async createClassroom(name, startYear, model) {
    const id = uuidv4()
    await this.db.execute('INSERT INTO classroom VALUES ($1, $2, $3, false)', [id, name, startYear])
    const rows = SkillTreeModel.parseSkillsModel(id, model)
    if (rows.length > 0) return this.insertClassroomSkills(rows, id, name)
    if (model.title === '') throw new AppError(`Modèle sans compétences ${model.title}`)
    return id
  },

  // One INSERT at a time, in pre-order, so every node's parent row exists
  // when the node is written (foreign keys are enforced).
  async insertClassroomSkills(rows, classroomId, classroomName) {
    for (const values of rows) {
      try {
        await this.db.execute(insertClassroomSkillQuery, values)
      } catch (cause) {
        console.error(cause)
        throw new AppError(
          `Erreur lors de l'insertion des compétences pour la classe ${classroomName}: ${causeText(cause)}`,
        )
      }
    }
    return classroomId
  },

  async setClassroomArchiveState(id, archived) {
    await this.db.execute('UPDATE classroom SET archived = $2 WHERE id = $1', [id, archived ? 1 : 0])
    return true
  },

  // Rows that refer to the classroom go first, since the foreign keys have no
  // cascading action. A failing step stops the deletion; earlier steps stay.
  async deleteClassroom(id) {
    await this.deleteStudentsFromClassroom(id)
    await this.deleteClassroomSkills(id)
    const { rowsAffected } = await this.db.execute('DELETE FROM classroom WHERE id = $1', [id])
    if (rowsAffected === 0) throw new AppError(`La classe ${id} n'a pas été trouvée.`)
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
    try {
      await this.db.execute(insertClassroomSkillQuery, [id, parent.classroom, parent.id, title, parent.depth + 1, null])
    } catch {
      throw new AppError('Impossible de créer la compétence')
    }
    return id
  },

  // Never rejects: a missing node has already been reported by the AppError of
  // getClassroomSkill, and the caller only needs to know whether it worked.
  async deleteClassroomSkill(id) {
    try {
      await this.getClassroomSkill(id)
      await this.deleteTreeClassroomSkills(id)
      await this.db.execute(deleteClassroomSkillQuery, [id])
      return true
    } catch {
      return false
    }
  },

  // Depth first: a child is deleted after its own children and before its
  // next sibling is looked at, so no row ever loses its parent row first.
  async deleteTreeClassroomSkills(id) {
    const children = await this.db.select('SELECT * FROM classroom_skill WHERE parent = $1', [id])
    for (const child of children) {
      if (child.depth < depthSkill) await this.deleteTreeClassroomSkills(child.id)
      await this.db.execute(deleteClassroomSkillQuery, [child.id])
    }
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

  // The trees are read together; the map is still filled in the order of
  // `getClassrooms`, so its keys come in name order and a later classroom of
  // the same name replaces the earlier one's model while its key keeps the
  // place where it first appeared.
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
