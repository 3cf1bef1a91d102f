// The benchmark's classroom: the built-in "Grande Section" tree, 28 pupils,
// and half of each pupil's skills validated, spread over the ten months from
// "Septembre" to "Juin" (pupil i validates skill j when i + j is even). Another
// number of pupils may be asked for.
import { SchoolDatabase } from '../../ui/data/school-database.js'
import { defaultCurricula } from '../../ui/data/curricula.js'
import { schoolMonths } from '../../ui/data/skill-tree-model.js'

export const pupilCount = 28

export async function buildClassroom(dataFolder, count = pupilCount) {
  await SchoolDatabase.initPath(dataFolder)
  // The first opening of a file without tables gives it the schema.
  const db = await SchoolDatabase.get()
  const classroomId = await db.createClassroom('Grande Section', 2025, defaultCurricula['Grande Section'])
  const pupils = []
  let validated = 0
  let skillCount = 0
  for (let i = 0; i < count; i++) {
    const pupil = await db.createStudent(classroomId, `Élève ${String(i + 1).padStart(2, '0')}`)
    const skills = (await db.getAllStudentSkills(pupil)).filter((node) => node.depth === 2)
    skillCount = skills.length
    await Promise.all(
      skills.map((skill, j) => {
        if ((i + j) % 2 !== 0) return null
        validated++
        const result = { skillId: skill.id, comment: '', obtainingMonth: schoolMonths[(i + j) % 10], valid: true, picture: '' }
        return db.updateStudentSkillOptions(pupil, skill.id, result)
      }),
    )
    pupils.push(pupil)
  }
  return { db, classroomId, pupils, skillCount, validated }
}

// Copies of the classroom made in SQL with fresh ids ("-1", "-2"… appended to
// every id), so that a data folder of many classrooms is built in seconds.
export async function copyClassroom(connector, classroomId, copies) {
  for (let k = 1; k <= copies; k++) {
    const s = `'-${k}'`
    for (const statement of [
      `INSERT INTO classroom SELECT id || ${s}, name, startYear, archived FROM classroom WHERE id = ?1`,
      `INSERT INTO classroom_skill SELECT id || ${s}, classroom || ${s}, parent || ${s}, title, depth, options FROM classroom_skill WHERE classroom = ?1`,
      `INSERT INTO student SELECT id || ${s}, classroom || ${s}, name, evaluation FROM student WHERE classroom = ?1`,
      `INSERT INTO student_skill SELECT ss.id || ${s}, ss.student || ${s}, ss.parent || ${s}, ss.title, ss.depth, ss.data, ss.position FROM student_skill ss JOIN student st ON st.id = ss.student WHERE st.classroom = ?1`,
    ])
      await connector.execute(statement, [classroomId])
  }
}

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1), runs: sorted.length }
}

export const format = (ms) => ms.toFixed(2).padStart(8)
