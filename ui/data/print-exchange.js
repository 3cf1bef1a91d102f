// The main window's side of the conversation with the print window: it answers
// "get-print-data" with the booklet of the pupil on display, and stores the
// settings that come back with "save-settings".
import { emit as emitShellEvent } from '../shell/event.js'
import { warn as logWarn } from '../shell/log.js'
import { SchoolDatabase } from './school-database.js'
import { checkPrintPageSettings, printedSettings } from './settings-check.js'

export const noSelectionText = 'Aucun élève ou classe sélectionné'
export const refusedSettingsText =
  'Les paramètres envoyés par la fenêtre d’impression sont invalides : ils ne sont pas enregistrés.'

// Unset, null and the empty text all mean that nothing is current.
const isEmpty = (id) => id === undefined || id === null || id === ''

// Answers one request. The pupil and the classroom are those current when the
// request arrives: the teacher may pick another while the reads run, and the
// booklet must not mix one pupil with another's classroom. The reads run one
// after the other, each waiting for the one before; nothing here catches a
// failure, so it reaches the page's display of unhandled failures and the
// request gets no answer.
export async function answerPrintData({ school, settings, notifyError }) {
  const studentId = school.currentStudent
  const classroomId = school.currentClassroom
  const db = await SchoolDatabase.get()
  if (isEmpty(studentId) || isEmpty(classroomId)) {
    notifyError(noSelectionText)
    return
  }
  const student = await db.getStudent(studentId)
  const classroom = await db.getClassroom(classroomId)
  const skills = await db.getStudentSkillsTree(studentId)
  // The settings are those held once the reads are done, the known ones with
  // valid values only: a key the application does not know may hold anything,
  // nested deeper than the bridge carries, and the print page reads none of
  // them. Nobody waits for the emission itself.
  emitShellEvent('print-data', {
    student,
    classroom,
    skills,
    settings: printedSettings(settings.settings),
    dataPath: settings.dataPath,
  })
}

// A settings object is a plain object; null, a list, a text or a number would
// leave every reader of the settings without its keys.
export function isSettingsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

// Takes the print window's own settings (its print options) out of the
// received object, each checked, into the settings in use, and writes
// settings.json. Every other key, and an own key of the wrong kind, is left
// out with a log line: the print window has no say over the school, the
// signatures or the password. Anything but an object, or settings that were
// never loaded (writing then would leave nothing but the print options), is
// refused with a red notice, and the settings and their file stay as they
// are. Returns whether values were taken; the write is not waited for.
export function storeReceivedSettings(payload, { settings, notifyError }) {
  if (!isSettingsObject(payload) || !settings.settingsLoaded) {
    notifyError(refusedSettingsText)
    return false
  }
  const { accepted, refused } = checkPrintPageSettings(payload)
  if (refused.length > 0) logWarn(`"save-settings": settings left out: ${refused.join(', ')}`)
  if (Object.keys(accepted).length === 0) return false
  settings.mergeSettings(accepted)
  return true
}
