import { inject, onMounted, ref } from 'vue'
import { useRouter } from 'vue-router'
import { useQuasar } from 'quasar'
import { busEvents } from '../bus-events.js'
import { notifyError as showError } from '../data/app-error.js'
import { watchOtherWindows } from '../data/data-watch.js'
import { startRefusal } from '../data/data-move.js'
import { useMediaStore } from '../data/media-store.js'
import { SchoolDatabase } from '../data/school-database.js'
import { useSchoolStore } from '../data/school-store.js'
import { useSettingsStore } from '../data/settings-store.js'
import { listenToOtherWindows } from '../data/window-events.js'

// The main window's start-up: configuration, the password when one is set,
// the classroom list, then the first classroom or the classroom-creation
// wizard; and the shell events the window answers for the whole run. It runs
// once the component using it has mounted, so that the dialogs among its
// children already listen to the bus.
//
//   const { loading, refusal } = useStartup()
//
// `loading` holds until the first classroom or the wizard is there to be
// shown. `refusal` is set when the native start-up keeps the data folder
// closed (see data-move.js): then nothing of the data is read or written for
// the rest of the run, and the window shows why instead.
export function useStartup() {
  const router = useRouter()
  const $q = useQuasar()
  const emitter = inject('emitter')
  const settings = useSettingsStore()
  const school = useSchoolStore()
  const media = useMediaStore()

  const loading = ref(true)
  const refusal = startRefusal()

  function notifyError(value) {
    showError(value, (options) => $q.notify(options))
  }

  // Another window of Velmora changed the database: the classrooms and pupils
  // are read again, a classroom on display that was archived or deleted there
  // gives way to the first one still open, and every view on display reads
  // again what it shows.
  async function followOtherWindow() {
    const shown = school.classrooms.find((classroom) => classroom.id === school.currentClassroom)
    await school.updateClassrooms()
    if (shown && !school.classrooms.some((classroom) => classroom.id === shown.id)) {
      $q.notify({
        message: `La classe « ${shown.name} » a été archivée ou supprimée dans une autre fenêtre.`,
        color: 'secondary',
      })
      const db = await SchoolDatabase.get()
      try {
        const classroomId = await db.getDefaultClassroom()
        await school.changeClassroom(classroomId)
        router.replace('/' + classroomId)
      } catch {
        school.changeClassroom(null)
        router.replace('/')
        emitter.emit(busEvents.createClassroom)
      }
      return
    }
    await school.updateStudents()
    emitter.emit(busEvents.dataChanged)
  }

  let watching = false

  function continueStartup() {
    if (!watching) {
      watching = true
      watchOtherWindows({ settings, databaseChanged: () => followOtherWindow().catch(console.error) })
    }
    media.updatePicturesPath()
    school.updateClassrooms().then(() => {
      SchoolDatabase.get()
        .then((db) => db.getDefaultClassroom())
        .then(
          (classroomId) => school.changeClassroom(classroomId).then(() => router.push('/' + classroomId)),
          // No classroom left (or none readable): the wizard is the way forward.
          () => emitter.emit(busEvents.createClassroom),
        )
        // The spinner turns until the classroom or the wizard is there to be shown.
        .finally(() => {
          loading.value = false
        })
    })
  }

  onMounted(() => {
    if (refusal) {
      listenToOtherWindows({ school, settings, notifyError, dataOpen: false })
      return
    }
    // Nobody waits for the configuration here: a failure stays unhandled on purpose,
    // so that it is shown in red and the spinner keeps turning.
    settings.loadConfig().then(() => {
      if (settings.usePassword) emitter.emit(busEvents.showPassword)
      else continueStartup()
    })
    emitter.on(busEvents.passwordValid, continueStartup)
    listenToOtherWindows({ school, settings, notifyError })
  })

  return { loading, refusal }
}
