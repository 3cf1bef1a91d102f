// What a view does when a write for something on screen did not take place
// because another window of Velmora deleted it (or archived its classroom):
// the teacher is told in one French sentence what was not saved and why, and
// the window goes to what still exists.
//
//   const { reportIfVanished, goToWhatExists } = useVanished()
//   if (await reportIfVanished("Le bilan n'a pas été enregistré", { classroomId, studentId })) return
import { inject } from 'vue'
import { useRouter } from 'vue-router'
import { busEvents } from '../bus-events.js'
import { AppError } from '../data/app-error.js'
import { SchoolDatabase } from '../data/school-database.js'
import { useSchoolStore } from '../data/school-store.js'
import { unsavedText } from '../data/vanished-records.js'

export function useVanished() {
  const router = useRouter()
  const emitter = inject('emitter')
  const school = useSchoolStore()

  // The classroom's page when `goTo` is "classroom", the first classroom still
  // open when it is "first-classroom" (the wizard when none is left); the
  // lists of classrooms and pupils follow.
  async function goToWhatExists(goTo, classroomId) {
    if (goTo === 'stay') return
    const db = await SchoolDatabase.get()
    // An archived classroom is no place to work in: the first open one is.
    const classroom = goTo === 'classroom' && classroomId ? await db.findClassroom(classroomId) : null
    if (classroom && !classroom.archived) {
      router.replace('/' + classroomId)
      school.updateStudents()
      return
    }
    await school.updateClassrooms()
    try {
      router.replace('/' + (await db.getDefaultClassroom()))
    } catch {
      school.changeClassroom(null)
      router.replace('/')
      emitter.emit(busEvents.createClassroom)
    }
  }

  // Finds out whether the records `facts` names are still there (see
  // whatIsGone); when one is not, tells the teacher that `what` did not take
  // place, goes where the data still stands, and answers true.
  async function reportIfVanished(what, facts) {
    const db = await SchoolDatabase.get()
    const found = await db.whatIsGone(facts)
    if (!found) return false
    new AppError(unsavedText(what, found))
    await goToWhatExists(found.goTo, facts.classroomId)
    return true
  }

  return { reportIfVanished, goToWhatExists }
}
