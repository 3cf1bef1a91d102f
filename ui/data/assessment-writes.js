// The pupils' assessments ("Bilan") as this window writes them. Another window
// of Velmora on the same data folder may store a pupil's text too, and each
// window sends its whole editor content at every key: a write that took no
// notice of the other's would erase it. So each write states the text it
// replaces, the one this window last read or wrote, and changes nothing when
// the stored text is another: the window is then told what the other window
// stored, shows it, and drops the keys it had queued over the old text.
import { SchoolDatabase } from './school-database.js'
import { afterWrites, enqueueWrite, evaluationKey } from './write-queue.js'

// Pupil id to the text as stored, as this window last read or wrote it.
const storedTexts = new Map()
// Pupil id to the count of texts taken from elsewhere: a write queued before
// the last of them was typed over a text no longer stored, and is dropped.
const generations = new Map()

/** The stored text of a pupil as this window has just read it. */
export function rememberStoredAssessment(studentId, text) {
  storedTexts.set(studentId, text)
}

/** Whether `text`, read from the database, is the one this window knows. */
export function isKnownAssessment(studentId, text) {
  return !storedTexts.has(studentId) || storedTexts.get(studentId) === text
}

/** Resolves once this window's queued writes of the pupil's text are done. */
export function afterAssessmentWrites(studentId) {
  return afterWrites(evaluationKey(studentId))
}

/**
 * Queues the write of the pupil's whole text. Resolves { outcome }:
 * "written"; "changed" with `stored`, the text another window stored, which
 * this window must now show and build on; "gone" when the pupil no longer
 * exists; "dropped" for a write typed over a text that was replaced since.
 */
export function writeAssessment(studentId, text) {
  const generation = generations.get(studentId) ?? 0
  return enqueueWrite(evaluationKey(studentId), async () => {
    if ((generations.get(studentId) ?? 0) !== generation) return { outcome: 'dropped' }
    const db = await SchoolDatabase.get()
    if (await db.updateStudentEvaluation(studentId, text, storedTexts.get(studentId))) {
      storedTexts.set(studentId, text)
      return { outcome: 'written' }
    }
    // Nothing queued behind this write may go on with the old text.
    generations.set(studentId, generation + 1)
    const row = await db.findStudent(studentId)
    if (!row) return { outcome: 'gone' }
    storedTexts.set(studentId, row.evaluation)
    return { outcome: 'changed', stored: row.evaluation }
  })
}
