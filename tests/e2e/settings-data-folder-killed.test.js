// The program killed in the middle of a data move, at the instant a teacher
// cannot choose: a preloaded library ends it with SIGKILL right after each
// step of the move in turn (the journal, each set-aside, each entry,
// config.json, the deletion of what was set aside and of the journal, the
// page's own config.json). The next start finishes or undoes the move before
// the page opens anything, and the teacher finds every classroom, pupil,
// result, picture and setting, all in one folder; moving again then keeps
// them too.
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { launch } from './classroom-steps.js'
import { makeFolders, repoRoot } from './lib/app.js'
import { studentSteps } from './student-steps.js'
import { timeLimit } from './lib/progress.js'
import {
  answerChooser,
  dataEntries,
  dataEntriesOf,
  followRelaunch,
  programsOf,
  readSettings,
  seedClassroom,
  settingsSteps,
  startedPerScenario,
} from './settings-steps.js'

const preload = join(repoRoot, 'build', 'velmora_kill_after_step.so')
const photo = join(repoRoot, 'tests', 'e2e', 'fixtures', 'photo-orientation-6.jpg')
const pictureName = '6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b.jpg'

const start = startedPerScenario()

// Read through the program's SQL plug-in, from the database of `folder`.
async function resultIn(app, folder, studentId, skillId) {
  const db = 'sqlite:' + join(folder, 'data.sqlite')
  await app.invoke('plugin:sql|load', { db })
  const query = 'SELECT data FROM student_skill WHERE student = $1 AND id = $2'
  const rows = await app.invoke('plugin:sql|select', { db, query, values: [studentId, skillId] })
  return JSON.parse(rows[0].data)
}

// One data folder made once: a classroom with two pupils and a result, a
// school name and a school picture.
let template
let classroom
beforeAll(async () => {
  const app = await launch()
  await settingsSteps(app).waitForDialog('Créer une classe')
  classroom = await seedClassroom(app)
  await app.quit()
  template = app.folders
  const data = template.appConfig
  cpSync(photo, join(data, 'pictures', pictureName))
  writeFileSync(
    join(data, 'settings.json'),
    JSON.stringify({ ...readSettings(data), schoolName: 'École des Tilleuls', schoolPicture: `pictures/${pictureName}` }, null, 2),
  )
}, timeLimit(120000))
afterAll(() => template?.remove())

// Fresh folders holding a copy of the template's data.
function copyOfTemplate() {
  const folders = makeFolders()
  cpSync(template.appConfig, folders.appConfig, { recursive: true })
  writeFileSync(join(folders.appConfig, 'config.json'), JSON.stringify({ dataPath: folders.appConfig }, null, 2))
  return folders
}

// A target that already holds another teacher's data ("Écraser").
function fillTarget(target) {
  mkdirSync(join(target, 'pictures'), { recursive: true })
  writeFileSync(join(target, 'pictures', 'theirs.jpg'), 'their picture')
  writeFileSync(join(target, 'settings.json'), '{"schoolName": "Leur école"}')
  writeFileSync(join(target, 'data.sqlite'), 'their database')
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
const aside = (target) => `${escaped(target)}/\\.velmora-replaced-\\w{6}`

// The steps of a move as the preloaded library counts them, each with the
// change it made last: the journal, the target's own entries set aside (when
// it has any), the three entries, config.json, then the cleanup. Over a target
// with entries of its own, the cleanup's first deletion stands for the rest:
// the ones after it leave the same state.
function moveSteps(source, target, over) {
  const entries = ['settings.json', 'data.sqlite', 'pictures']
  const from = escaped(source)
  const to = escaped(target)
  return [
    ['the journal written', `rename \\S+ ${from}/data-move\\.json`],
    ...(over
      ? entries.map((name) => [`the target's ${name} set aside`, `rename ${to}/${escaped(name)} ${aside(target)}/${escaped(name)}`])
      : []),
    ...entries.map((name) => [`${name} moved`, `rename ${from}/${escaped(name)} ${to}/${escaped(name)}`]),
    ['config.json naming the target', `rename \\S+ ${from}/config\\.json`],
    ...(over
      ? [["the first of the target's replaced entries deleted", `remove ${aside(target)}/\\S+`]]
      : [
          ['the journal removed', `remove ${from}/data-move\\.json`],
          ["the page's own config.json written", `rename \\S+ ${from}/config\\.json`],
        ]),
  ]
}

// Every step of a move into an empty folder, then of one over a folder with
// data of its own ("Écraser"). Killed once settings.json alone had moved, the
// teacher moves again to the same folder.
const cases = [false, true].flatMap((over) =>
  moveSteps('', '', over).map(([what], index) => ({
    killAt: index + 1,
    over,
    what: `${over ? 'over data' : 'into an empty folder'}, after ${what}`,
    again: !over && what === 'settings.json moved',
  })),
)

// Two starts of the program a case (three when it moves again) on a busy
// machine: more time than a scenario's default.
test.each(cases)(
  'killed $what: the next start shows every classroom, pupil, result, picture and setting',
  async ({ killAt, over, again }) => {
    const folders = copyOfTemplate()
    const source = folders.appConfig
    const target = join(folders.root, 'Cle USB')
    mkdirSync(target)
    if (over) fillTarget(target)

    const note = join(folders.root, 'killed-after')
    let app = await start({
      folders,
      env: {
        LD_PRELOAD: preload,
        VELMORA_KILL_AFTER_STEP: String(killAt),
        VELMORA_KILL_STEPS_UNDER: [target, join(source, 'data-move.json'), join(source, 'config.json')].join(':'),
        VELMORA_KILL_NOTE: note,
      },
    })
    let pupil = studentSteps(app)
    await app.waitUntil(async () => (await app.path()) === '/' + classroom.classroomId, 20000, 'the classroom')
    // A result saved just before the move.
    const bob = classroom.pupils.find((p) => p.name === 'Bob')
    await pupil.openPupil('Bob')
    const bobSkill = (await pupil.firstSkillPath(bob.id)).path
    await pupil.selectSkill(bobSkill)
    await pupil.chooseOption('[data-testid=result-month]', 'Novembre')
    await app.waitUntil(async () => (await pupil.result(bob.id, bobSkill[2]))?.obtainingMonth === 'Novembre', 5000, 'the month stored')

    const ui = settingsSteps(app)
    await ui.openSettings('Avancée')
    await ui.button('Déplacer les données')
    await answerChooser(app, target)
    await ui.button(over ? 'Écraser' : 'Déplacer')
    await app.waitUntil(() => programsOf(folders.home).length === 0, 20000, 'the program killed')
    expect(app.readLog().split('starting Velmora').length - 1).toBe(1)
    // Killed right after the step the case names, not another.
    const [, last] = moveSteps(source, target, over)[killAt - 1]
    expect(readFileSync(note, 'utf8').trim()).toMatch(new RegExp(`^${last}$`))
    await app.quit().catch(() => {})

    app = await start({ folders })
    pupil = studentSteps(app)
    await app.waitUntil(async () => (await app.path()) === '/' + classroom.classroomId, 20000, 'the same classroom')
    await app.waitUntil(
      async () =>
        (await pupil.sideMenu())
          .map((p) => p.name)
          .sort()
          .join() ===
        classroom.pupils
          .map((p) => p.name)
          .sort()
          .join(),
      15000,
      'its pupils',
    )
    const dataPath = JSON.parse(readFileSync(join(source, 'config.json'), 'utf8')).dataPath
    expect([source, target]).toContain(dataPath)
    const other = dataPath === source ? target : source
    expect(dataEntriesOf(dataPath)).toEqual(dataEntries)
    expect(existsSync(join(source, 'data-move.json'))).toBe(false)
    if (dataPath === target || !over) expect(dataEntriesOf(other)).toEqual([])
    else expect(readFileSync(join(target, 'data.sqlite'), 'utf8')).toBe('their database')
    expect(readdirSync(target).filter((name) => name.startsWith('.velmora-replaced-'))).toEqual([])

    // Both results, in the database of the folder config.json names, and the
    // last one on its pupil's page.
    const alice = classroom.pupils.find((p) => p.name === 'Alice')
    expect((await resultIn(app, dataPath, alice.id, classroom.skill[2])).obtainingMonth).toBe('Octobre')
    expect((await resultIn(app, dataPath, bob.id, bobSkill[2])).obtainingMonth).toBe('Novembre')
    await pupil.openPupil('Bob')
    await pupil.selectSkill(bobSkill)
    await app.waitForText('Novembre', { css: '[data-testid=result-month] *' })

    // The settings and the school picture, as the settings dialog shows them.
    const ui2 = settingsSteps(app)
    await ui2.openSettings('École')
    expect(await app.driver.executeScript(() => document.querySelector('.q-dialog [data-testid=school-name]').value)).toBe(
      'École des Tilleuls',
    )
    await app.waitUntil(
      () =>
        app.driver.executeScript(() => {
          const img = document.querySelector('.q-dialog [data-testid=picture-image]')
          return img?.complete && img.naturalWidth > 0
        }),
      15000,
      'the school picture shown',
    )
    expect(await ui2.count('.q-dialog [data-testid=picture-missing]')).toBe(0)
    if (!again) return

    // The move was undone; moving again to the same folder takes everything
    // there, the school's settings too.
    expect(dataPath).toBe(source)
    await ui2.showTab('Avancée')
    await ui2.button('Déplacer les données')
    await answerChooser(app, target)
    await followRelaunch(app, () => ui2.button('Déplacer'))
    expect(JSON.parse(readFileSync(join(source, 'config.json'), 'utf8')).dataPath).toBe(target)
    expect(readSettings(target).schoolName).toBe('École des Tilleuls')
    app = await start({ folders })
    await app.waitUntil(async () => (await app.path()) === '/' + classroom.classroomId, 20000, 'the classroom, moved')
    expect((await resultIn(app, target, bob.id, bobSkill[2])).obtainingMonth).toBe('Novembre')
  },
  180000,
)
