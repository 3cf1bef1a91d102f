// Two windows of Velmora on one data folder: a second start is a second
// process with its own window, on the same data.sqlite and settings.json. What
// the teacher does in one is neither undone nor silently lost in the other,
// and reaches it without a restart.
import { afterEach, expect, test } from 'vitest'
import { busyMachine } from './lib/busy-machine.js'
import { studentSteps } from './student-steps.js'
import { digestOf, readSettings, seedClassroom, settingsSteps, startedPerScenario } from './settings-steps.js'
import { timeLimit } from './lib/progress.js'

const start = startedPerScenario()

// VELMORA_TWO_WINDOWS_BUSY_PER_CORE busy loops a core beside both programs
// (none by default), once both windows are up, as in student-typing: what the
// teacher does in the two windows holds on a busy machine too.
const busyPerCore = Number(process.env.VELMORA_TWO_WINDOWS_BUSY_PER_CORE ?? 0)
let busy
afterEach(() => busy?.stop())

// A seeded classroom (Alice and Bob), then two windows on it, both showing it.
async function twoWindows() {
  const seeding = await start()
  const folders = seeding.folders
  const classroom = await seedClassroom(seeding)
  await seeding.quit()
  const open = async () => {
    const app = await start({ folders })
    await app.waitUntil(async () => (await app.path()) === '/' + classroom.classroomId, 60000, 'the classroom')
    return app
  }
  const a = await open()
  const b = await open()
  if (busyPerCore > 0) busy = busyMachine(busyPerCore)
  return { folders, classroom, a, b }
}

test(
  'a setting saved in one window keeps the start-up password the other set, and the next start asks for it',
  async () => {
    const { folders, classroom, a, b } = await twoWindows()
    const ui = { a: settingsSteps(a), b: settingsSteps(b) }

    // B sets a password; A, whose settings were read before, then renames the school.
    await ui.b.openSettings('Sécurité')
    await ui.b.typeInto('new-password', 'Hérisson été')
    await ui.b.typeInto('password-confirmation', 'Hérisson été')
    await ui.b.save()
    await ui.b.waitForSettings(folders.appConfig, (s) => s.password === digestOf('Hérisson été'), 'the digest stored')
    await ui.a.openSettings('École')
    await ui.a.typeInto('school-name', 'École des Châtaigniers')
    await ui.a.save()
    await ui.a.waitForSettings(folders.appConfig, (s) => s.schoolName === 'École des Châtaigniers', 'the name stored')
    expect(readSettings(folders.appConfig)).toMatchObject({
      schoolName: 'École des Châtaigniers',
      password: digestOf('Hérisson été'),
    })

    // The next start asks for it (the busy loops are for the two windows).
    busy?.stop()
    await a.quit()
    await b.quit()
    const next = await start({ folders })
    const again = settingsSteps(next)
    await again.waitForDialog('Connexion')
    await again.tryPassword('Hérisson été')
    await next.waitUntil(async () => (await next.path()) === '/' + classroom.classroomId, 60000, 'the classroom')
  },
  timeLimit(300000),
) // two programs, each started and ended

test(
  'a pupil deleted in one window takes the other to its classroom, and the Bilan typed in one shows in the other',
  async () => {
    const { classroom, a, b } = await twoWindows()
    const ui = { a: studentSteps(a), b: studentSteps(b) }
    await ui.a.openPupil('Alice')
    await ui.b.openPupil('Alice')
    await ui.b.openPupil('Bob')
    await ui.a.openPupil('Bob')

    // The Bilan typed in A shows in B, whose next keys go on from it.
    const editorOf = (app) => app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    const shownText = (app) => app.driver.executeScript(() => document.querySelector('.q-editor__content')?.textContent)
    await ui.a.typeQuickly(await editorOf(a), 'Reconnaît son prénom')
    await b.waitUntil(async () => (await shownText(b)) === 'Reconnaît son prénom', 60000, "A's Bilan shown in B")
    await ui.b.typeQuickly(await editorOf(b), 'Reconnaît son prénom, et celui des autres à côté')
    await a.waitUntil(
      async () => (await shownText(a)) === 'Reconnaît son prénom, et celui des autres à côté',
      60000,
      "B's Bilan shown in A",
    )
    const bob = classroom.pupils.find((pupil) => pupil.name === 'Bob').id
    await a.waitUntil(
      async () => (await ui.a.sql('SELECT evaluation FROM student WHERE id = $1', [bob]))[0].evaluation.includes('à côté'),
      60000,
      'the whole text stored',
    )

    // A deletes Alice while B shows her page.
    await ui.b.openPupil('Alice')
    await ui.a.openPupil('Alice')
    await ui.a.press(await a.waitForVisible('[data-testid=student-delete]'))
    await a.waitForText("Supprimer l'utilisateur ?")
    await ui.a.dialogButton('Confirmer')
    await a.waitUntil(async () => (await a.path()) === '/' + classroom.classroomId, 60000, 'A back on the classroom')
    await ui.b.waitForNotification("L'élève « Alice » a été supprimé dans une autre fenêtre.", 'secondary', 60000)
    await b.waitUntil(async () => (await b.path()) === '/' + classroom.classroomId, 60000, 'B back on the classroom')
    await b.waitUntil(async () => (await ui.b.sideMenu()).length === 1, 60000, "Alice gone from B's list")

    // A archives the classroom B shows: B is told, and with no classroom left
    // open it offers to create one.
    await ui.a.pageButton('Archiver la classe')
    await a.waitForText('Archiver la classe ?')
    await ui.a.dialogButton('Confirmer')
    await ui.b.waitForNotification('La classe « Petite Section A » a été archivée ou supprimée dans une autre fenêtre.', 'secondary', 60000)
    await ui.b.waitForDialog('Créer une classe')
  },
  timeLimit(300000),
)
