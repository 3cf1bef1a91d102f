// What a pupil's page shows, read in one go: the classroom, the pupil, the
// pupil's skill tree with the progress of each domain and main skill, and the
// result of the selected skill. The reads are sent as the navigation to the page
// starts, and the navigation waits for them, so the page is drawn once, whole,
// with the pupil's data; the page on screen stays until then.
import { afterAssessmentWrites } from './assessment-writes.js'
import { SchoolDatabase } from './school-database.js'
import { afterWrites, skillResultKey } from './write-queue.js'

/** The tree's domains and main skills counted: how many of their skills are validated, out of how many. */
export function countSkills(domains) {
  for (const domain of domains) {
    domain.validated = 0
    domain.skillsCount = 0
    for (const mainSkill of domain.skills) {
      mainSkill.validated = mainSkill.skills.filter((skill) => skill.valid === true).length
      mainSkill.skillsCount = mainSkill.skills.length
      domain.validated += mainSkill.validated
      domain.skillsCount += mainSkill.skillsCount
    }
  }
  return domains
}

export async function readSkillsTree(db, studentId) {
  return countSkills(await db.getStudentSkillsTree(studentId))
}

// The selected skill's result, read with the page so that the card changes with
// the rest of it; null when no skill is selected or the read fails (the card
// then reads it itself).
async function readSelectedResult(db, studentId, skillId) {
  if (skillId === null || skillId === undefined) return null
  try {
    await afterWrites(skillResultKey(studentId, skillId))
    return { studentId, skillId, result: await db.getStudentSkill(studentId, skillId) }
  } catch {
    return null
  }
}

/**
 * The page of `studentId` in `classroomId`, with the result of `skillId` (a skill
 * selected on the page, or null): `{ classroomId, studentId, classroom, student,
 * domains, card }`, or `{ classroomId, studentId, missing: true }` when the
 * pupil cannot be read (deleted meanwhile). The pupil's row is read once every
 * write of the assessment still on its way is in.
 */
export async function readStudentPage(classroomId, studentId, skillId = null) {
  const db = await SchoolDatabase.get()
  const classroomRead = db.getClassroom(classroomId)
  const treeRead = readSkillsTree(db, studentId)
  const cardRead = readSelectedResult(db, studentId, skillId)
  let student
  try {
    await afterAssessmentWrites(studentId)
    student = await db.getStudent(studentId)
  } catch {
    classroomRead.catch(() => {})
    treeRead.catch(() => {})
    return { classroomId, studentId, missing: true }
  }
  const [classroom, domains, card] = await Promise.all([classroomRead, treeRead, cardRead])
  return { classroomId, studentId, classroom, student, domains, card }
}

// The page read for the navigation that enters the pupil page, until the page
// takes it.
let prepared = null

/**
 * Has the router read a pupil's page before it is shown: from another page (the
 * classroom's), the navigation waits for the reads and the pupil page is set up
 * with them. A switch from one pupil to another is read by the page itself
 * (it knows the selected skill). A failed read lets the navigation go on; the
 * page then reads again and reports.
 */
export function readStudentPagesAhead(router) {
  router.beforeResolve(async (to, from) => {
    if (to.name !== 'student' || from.name === 'student') return
    const classroomId = String(to.params.classroomId)
    const studentId = String(to.params.studentId)
    prepared = null
    try {
      const page = await readStudentPage(classroomId, studentId)
      prepared = page
    } catch {
      // read again by the page
    }
  })
}

/** The page read ahead for this pupil, once; null when there is none. */
export function takeStudentPage(classroomId, studentId) {
  const page = prepared
  prepared = null
  return page && page.classroomId === classroomId && page.studentId === studentId ? page : null
}
