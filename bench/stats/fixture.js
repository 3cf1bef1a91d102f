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

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1), runs: sorted.length }
}

export const format = (ms) => ms.toFixed(2).padStart(8)
