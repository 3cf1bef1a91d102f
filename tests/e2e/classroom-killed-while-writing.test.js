// The program killed while it writes a new classroom or a list of pupils, at
// an instant the teacher cannot choose: a preloaded library ends it with
// SIGKILL right after its Nth write (or sync) of the database's write-ahead
// log, in the middle of the write. At the next start every classroom and every pupil
// is there with its whole tree, or not there at all: never a classroom or a
// pupil with part of its tree.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test } from 'vitest'
import { classroomSteps, schoolYearLabel } from './classroom-steps.js'
import { repoRoot } from './lib/app.js'
import { programsOf, startedPerScenario } from './settings-steps.js'
import { timeLimit } from './lib/progress.js'

const preload = join(repoRoot, 'build', 'velmora_kill_after_write.so')
const start = startedPerScenario()

const killedAfterWrite = (count, note) => ({
  LD_PRELOAD: preload,
  VELMORA_KILL_AFTER_WRITE: String(count),
  VELMORA_KILL_WRITES_TO: 'data.sqlite-wal',
  VELMORA_KILL_NOTE: note,
})

// Waits until the killed program has gone, checks that the kill came where it
// was asked for, and ends the driver.
async function afterKill(app, note, count) {
  await app.waitUntil(() => programsOf(app.folders.home).length === 0, 60000, 'the program killed')
  expect(readFileSync(note, 'utf8')).toMatch(new RegExp(` ${count}\n$`))
  await app.quit().catch(() => {})
}

// Every classroom with its whole tree (the wizard's first model, 112 nodes) and
// every pupil with the whole tree of its classroom, as the next start finds them.
async function wholeOrAbsent(ui) {
  const classrooms = await ui.sql(
    'SELECT classroom.name, (SELECT COUNT(*) FROM classroom_skill WHERE classroom = classroom.id) AS nodes FROM classroom',
  )
  for (const classroom of classrooms) expect(classroom).toEqual({ name: classroom.name, nodes: 112 })
  const pupils = await ui.sql(
    `SELECT student.name,
       (SELECT COUNT(*) FROM student_skill WHERE student = student.id) AS nodes,
       (SELECT COUNT(*) FROM classroom_skill WHERE classroom = student.classroom) AS tree
     FROM student`,
  )
  for (const pupil of pupils) expect(pupil).toEqual({ name: pupil.name, nodes: pupil.tree, tree: 112 })
  expect(await ui.sql('PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }])
  return { classrooms: classrooms.length, pupils: pupils.length }
}

test(
  'killed while the wizard writes the classroom: the next start shows the wizard again',
  async () => {
    // A first start gives the data folder its database; the wizard opens.
    let app = await start()
    let ui = classroomSteps(app)
    await ui.waitForDialog('Créer une classe')
    await app.quit()

    const note = join(app.folders.root, 'killed-after')
    app = await start({ folders: app.folders, env: killedAfterWrite(10, note) })
    ui = classroomSteps(app)
    // The program goes in the middle of the classroom's write: the wizard never
    // sees its classroom page.
    await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) }).catch(() => {})
    await afterKill(app, note, 10)

    app = await start({ folders: app.folders })
    ui = classroomSteps(app)
    await ui.waitForDialog('Créer une classe')
    expect(await wholeOrAbsent(ui)).toEqual({ classrooms: 0, pupils: 0 })
    // The classroom can be created again, whole.
    await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) })
    expect(await wholeOrAbsent(ui)).toEqual({ classrooms: 1, pupils: 0 })
  },
  timeLimit(240000),
)

test(
  'killed while a list of pupils is written: the next start shows the classroom without them',
  async () => {
    let app = await start()
    let ui = classroomSteps(app)
    await ui.waitForDialog('Créer une classe')
    const classroom = await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) })
    await app.quit()

    const note = join(app.folders.root, 'killed-after')
    app = await start({ folders: app.folders, env: killedAfterWrite(40, note) })
    ui = classroomSteps(app)
    await app.waitUntil(async () => (await app.path()) === '/' + classroom, 20000, 'the classroom')
    await ui.button("Ajouter une liste d'élève", '.q-page')
    await ui.waitForDialog('Ajouter des élèves')
    await ui.typeLines(await app.waitForVisible('.q-dialog textarea'), ['Alice', 'Bruno', 'Chloé'])
    await ui.button('Créer')
    await afterKill(app, note, 40)

    app = await start({ folders: app.folders })
    ui = classroomSteps(app)
    await app.waitUntil(async () => (await app.path()) === '/' + classroom, 20000, 'the same classroom')
    await app.waitForText("Ajouter une liste d'élève")
    expect(await ui.sideMenu()).toEqual([])
    expect(await wholeOrAbsent(ui)).toEqual({ classrooms: 1, pupils: 0 })
  },
  timeLimit(240000),
)
