// Two windows of Velmora on one data folder each show their own copy of the
// data: a classroom, a pupil or a skill on screen in one may have been
// deleted, or a classroom archived, in the other. A write for it then changes
// no row, or is refused by the database's keys. These operations find out
// what is gone, so the window can say in one French sentence what was not
// saved and why, and go to what still exists. Installed as instance methods of
// SchoolDatabase, so `this.db` is the SQL handle.

import { SkillTreeModel } from './skill-tree-model.js'

const elsewhere = 'peut-être dans une autre fenêtre'

// Why a write did not take place, as the end of the teacher's sentence, and
// where the window goes next: the classroom's page, the first classroom that
// is still open, or nowhere (the page reads again what it shows).
export const vanished = Object.freeze({
  classroomGone: { reason: `la classe a été supprimée, ${elsewhere}`, goTo: 'first-classroom' },
  classroomArchived: {
    reason: `la classe a été archivée, ${elsewhere} (elle se restaure dans les paramètres, onglet « Archives »)`,
    goTo: 'first-classroom',
  },
  studentGone: { reason: `l'élève a été supprimé, ${elsewhere}`, goTo: 'classroom' },
  skillGone: { reason: `la compétence a été supprimée, ${elsewhere}`, goTo: 'stay' },
})

// "La modification n'a pas été enregistrée : l'élève a été supprimé, …."
export function unsavedText(what, found) {
  return `${what} : ${found.reason}.`
}

export const vanishedOperations = {
  // What of the given records no longer stands, checked from the widest: the
  // classroom (gone, or archived when `open` asks for an open one), the pupil,
  // then the pupil's node `studentNodeId` or the classroom's node
  // `classroomNodeId`. Null when all of them are there.
  async whatIsGone({ classroomId, studentId, studentNodeId, classroomNodeId, open = false }) {
    if (classroomId) {
      const rows = await this.db.select('SELECT archived FROM classroom WHERE id = $1', [classroomId])
      if (rows.length === 0) return vanished.classroomGone
      if (open && rows[0].archived) return vanished.classroomArchived
    }
    if (studentId) {
      const rows = await this.db.select('SELECT 1 FROM student WHERE id = $1', [studentId])
      if (rows.length === 0) return vanished.studentGone
    }
    if (studentId && studentNodeId) {
      const rows = await this.db.select('SELECT 1 FROM student_skill WHERE student = $1 AND id = $2', [
        studentId,
        studentNodeId,
      ])
      if (rows.length === 0) return vanished.skillGone
    }
    if (classroomNodeId) {
      const rows = await this.db.select('SELECT 1 FROM classroom_skill WHERE id = $1', [classroomNodeId])
      if (rows.length === 0) return vanished.skillGone
    }
    return null
  },

  // The pupil's row, or null when there is none: a read that reports nothing,
  // for a page that reads again what it shows.
  async findStudent(id) {
    const rows = await this.db.select('SELECT * FROM student WHERE id=$1', [id])
    return rows[0] ?? null
  },

  // The pupil's node as getStudentSkill gives it, or null.
  async findStudentSkill(studentId, nodeId) {
    const rows = await this.db.select('SELECT * FROM student_skill WHERE id=$1 AND student=$2', [nodeId, studentId])
    return rows.length === 0 ? null : SkillTreeModel.studentSkillToObject(rows[0])
  },

  // The classroom node's row, or null.
  async findClassroomSkill(id) {
    const rows = await this.db.select('SELECT * FROM classroom_skill WHERE id=$1', [id])
    return rows[0] ?? null
  },

  async findClassroom(id) {
    const rows = await this.db.select('SELECT * FROM classroom WHERE id=$1', [id])
    return rows[0] ?? null
  },

  // Of the pupils `studentIds`, those that no longer exist.
  async goneStudents(studentIds) {
    const rows = await this.db.select('SELECT id FROM student WHERE id IN (SELECT value FROM json_each($1))', [
      JSON.stringify(studentIds),
    ])
    const standing = new Set(rows.map((row) => row.id))
    return studentIds.filter((id) => !standing.has(id))
  },

  // The database's change count as this connection sees it: it moves when
  // another connection (another window of Velmora) has committed since it
  // was last read, never for this connection's own writes.
  async dataVersion() {
    const rows = await this.db.select('PRAGMA data_version')
    return rows[0]?.data_version ?? null
  },
}
