// The data folder from the settings' "Avancée" tab: moved elsewhere through the
// folder chooser, switched to a folder that already holds data, and shown in
// the file manager. A move or a switch ends with a relaunch on the new folder.
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test } from 'vitest'
import { schoolYearLabel } from './classroom-steps.js'
import { makeFolders } from './lib/app.js'
import { waitWhileMoving } from './lib/progress.js'
import { studentSteps } from './student-steps.js'
import {
  answerChooser,
  cancelChooser,
  dataEntriesOf,
  followRelaunch,
  readSettings,
  seedClassroom,
  settingsSteps,
  startedPerScenario,
} from './settings-steps.js'

const start = startedPerScenario()

const dataEntries = ['data.sqlite', 'pictures', 'settings.json']
const entriesOf = (folder) =>
  readdirSync(folder)
    .filter((name) => dataEntries.includes(name.replace(/-(wal|shm)$/, '')))
    .sort()
const configOf = (folders) => readFileSync(join(folders.appConfig, 'config.json'), 'utf8')
async function sqlIn(app, folder, query, values = []) {
  const db = 'sqlite:' + join(folder, 'data.sqlite')
  await app.invoke('plugin:sql|load', { db })
  return app.invoke('plugin:sql|select', { db, query, values })
}

test('moved through the folder chooser: the relaunch shows the same classroom and the result saved just before', async () => {
  let app = await start()
  const folders = app.folders
  const source = folders.appConfig
  const target = join(folders.root, 'Cle USB', 'Velmora')
  mkdirSync(target, { recursive: true })
  let pupil = studentSteps(app)
  const { classroomId, pupils } = await pupil.classroomWithPupils()
  const alice = pupils.find((p) => p.name === 'Alice')

  // A result saved by the pupil page, then the move at once.
  await pupil.openPupil('Alice')
  const { path } = await pupil.firstSkillPath(alice.id)
  await pupil.selectSkill(path)
  await pupil.chooseOption('[data-testid=result-month]', 'Octobre')
  await app.waitUntil(async () => (await pupil.result(alice.id, path[2]))?.obtainingMonth === 'Octobre', 5000, 'the month stored')
  expect(existsSync(join(source, 'data.sqlite-wal'))).toBe(true)

  const ui = settingsSteps(app)
  await ui.openSettings('Avancée')
  await ui.button('Déplacer les données')
  await answerChooser(app, target)
  await ui.findByText(
    '.q-dialog span',
    `Attention, toutes les données vont être déplacées vers le répertoire ${target}. Voulez-vous déplacer l'ensemble des fichiers ?`,
  )
  await followRelaunch(app, () => ui.button('Déplacer'))

  expect(configOf(folders)).toBe(JSON.stringify({ dataPath: target }))
  expect(entriesOf(source)).toEqual([])
  expect(entriesOf(target)).toEqual(expect.arrayContaining(dataEntries))

  app = await start({ folders })
  pupil = studentSteps(app)
  await app.waitUntil(async () => (await app.path()) === '/' + classroomId, 20000, 'the same classroom')
  await app.waitUntil(async () => (await pupil.sideMenu()).length === pupils.length, 15000, 'its pupils')
  const rows = await sqlIn(app, target, 'SELECT data FROM student_skill WHERE student = $1 AND id = $2', [alice.id, path[2]])
  expect(JSON.parse(rows[0].data)).toMatchObject({ obtainingMonth: 'Octobre' })
  expect(readSettings(target).schoolName).toBe('École Maternelle')
})

test('"Utiliser" on a folder that holds data opens its classrooms and leaves the previous folder untouched', async () => {
  // A folder with data of its own: another teacher's set-up.
  let other = await start()
  const otherUi = settingsSteps(other)
  await otherUi.waitForDialog('Créer une classe')
  const theirs = await otherUi.createClassroom({ name: 'Les Papillons', year: schoolYearLabel(0) })
  await other.quit()
  const chosen = other.folders.appConfig

  let app = await start()
  const folders = app.folders
  const previous = folders.appConfig
  let ui = settingsSteps(app)
  await ui.waitForDialog('Créer une classe')
  const mine = await ui.createClassroom({ name: 'Les Lutins', year: schoolYearLabel(0) })
  const settingsBefore = readFileSync(join(previous, 'settings.json'), 'utf8')

  await ui.openSettings('Avancée')
  await ui.button('Déplacer les données')
  await answerChooser(app, chosen)
  await ui.findByText(
    '.q-dialog span',
    `Attention, des données sont déjà présentes dans le répertoire ${chosen}. Voulez-vous déplacer les écraser ou les utiliser ?`,
  )
  await followRelaunch(app, () => ui.button('Utiliser'))

  expect(configOf(folders)).toBe(JSON.stringify({ dataPath: chosen }, null, 2))
  expect(entriesOf(previous)).toEqual(expect.arrayContaining(dataEntries))
  expect(readFileSync(join(previous, 'settings.json'), 'utf8')).toBe(settingsBefore)

  app = await start({ folders })
  ui = settingsSteps(app)
  await app.waitUntil(async () => (await app.path()) === '/' + theirs, 20000, "the chosen folder's classroom")
  expect(await sqlIn(app, previous, 'SELECT id, name FROM classroom')).toEqual([{ id: mine, name: 'Les Lutins' }])
})

test('"Ouvrir le répertoire des données" hands the data folder to the default application at once', async () => {
  // No file manager on the session bus here: the folder goes to the default
  // application for folders, a small program of this scenario that notes it.
  const folders = makeFolders()
  const opened = join(folders.root, 'opened.txt')
  const program = join(folders.root, 'note-folder.sh')
  writeFileSync(program, `#!/bin/sh\necho "$1" >> '${opened}'\n`)
  chmodSync(program, 0o755)
  const applications = join(folders.home, '.local/share/applications')
  mkdirSync(applications, { recursive: true })
  writeFileSync(
    join(applications, 'velmora-test-folders.desktop'),
    `[Desktop Entry]\nType=Application\nName=Dossiers\nExec=${program} %u\nMimeType=inode/directory;\n`,
  )
  writeFileSync(join(folders.config, 'mimeapps.list'), '[Default Applications]\ninode/directory=velmora-test-folders.desktop\n')

  const app = await start({ folders })
  const ui = settingsSteps(app)
  await ui.waitForDialog('Créer une classe')
  await ui.createClassroom({ name: 'Les Lutins', year: schoolYearLabel(0) })
  await ui.openSettings('Avancée')
  await ui.button('Ouvrir le répertoire des données')
  // The containing folder of data.sqlite: the data folder itself.
  const openedFolders = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n') : [])
  await app.waitUntil(() => openedFolders().includes(folders.appConfig), 15000, 'the data folder opened')
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect(await ui.notifications()).toEqual([])
  expect(await app.invoke('show_in_folder', { path: join(folders.appConfig, 'data.sqlite') })).toBeNull()
})

test('a chooser closed, the same folder, or a folder inside the data: nothing moves and no relaunch', async () => {
  const app = await start()
  const ui = settingsSteps(app)
  const folders = app.folders
  await ui.waitForDialog('Créer une classe')
  await ui.createClassroom({ name: 'Les Lutins', year: schoolYearLabel(0) })
  const config = configOf(folders)
  const entries = entriesOf(folders.appConfig)
  await ui.openSettings('Avancée')

  await ui.button('Déplacer les données')
  await cancelChooser(app)
  await ui.waitForNotification('Problème dans la sélection', 'negative')

  // The current folder: nothing at all, and the button answers again.
  await ui.button('Déplacer les données')
  await answerChooser(app, folders.appConfig)
  await ui.button('Déplacer les données')
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect((await ui.notifications()).map((n) => n.text)).toEqual(['Problème dans la sélection'])

  // Its own "pictures" folder: refused by the move, with a French text.
  const inside = join(folders.appConfig, 'pictures')
  await answerChooser(app, inside)
  await ui.findByText(
    '.q-dialog span',
    `Attention, toutes les données vont être déplacées vers le répertoire ${inside}. Voulez-vous déplacer l'ensemble des fichiers ?`,
  )
  await ui.button('Déplacer')
  await app.waitUntil(
    async () => (await ui.notifications()).some((n) => n.negative && n.text.includes('se trouve dans le répertoire des données')),
    15000,
    'the refusal',
  )
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect(configOf(folders)).toBe(config)
  // The database was written whole and closed before the move was asked, so its
  // -wal and -shm files come back only once the page reads it again.
  const withoutCompanions = (names) => names.filter((name) => !/-(wal|shm)$/.test(name))
  expect(withoutCompanions(entriesOf(folders.appConfig))).toEqual(withoutCompanions(entries))
  expect(readdirSync(inside)).toEqual([])
  expect(app.readLog().split('starting Velmora').length - 1).toBe(1)
})

test('a move whose config.json cannot be rewritten is moved back, and nothing relaunches', async () => {
  const seeding = await start()
  const folders = seeding.folders
  const { classroomId } = await seedClassroom(seeding)
  await seeding.quit()
  const app = await start({ folders })
  const ui = settingsSteps(app)
  // Its start-up may take long on a busy machine: what stands still fails.
  await waitWhileMoving(
    () => app.driver.executeScript(() => [location.pathname, document.body.innerHTML.length]),
    ([path]) => path === '/' + classroomId,
    'the classroom',
  )
  const entries = dataEntriesOf(folders.appConfig)
  const target = join(folders.root, 'Autre dossier')
  mkdirSync(target)
  // A folder where config.json stood: the file can no longer be written.
  const config = join(folders.appConfig, 'config.json')
  rmSync(config)
  mkdirSync(config)

  await ui.openSettings('Avancée')
  await ui.button('Déplacer les données')
  await answerChooser(app, target)
  await ui.findByText(
    '.q-dialog span',
    `Attention, toutes les données vont être déplacées vers le répertoire ${target}. Voulez-vous déplacer l'ensemble des fichiers ?`,
  )
  await ui.button('Déplacer')
  // The move's own failure, told once the data is back; while the move goes
  // on, the folders or the notifications change.
  const isFailure = (text) =>
    text.startsWith(`Le fichier de configuration ne peut être réécrit : failed to write file ${config}: `) &&
    text.endsWith(" Rien n'a été déplacé.")
  const [shown] = await waitWhileMoving(
    async () => [await ui.notifications(), dataEntriesOf(folders.appConfig), readdirSync(target)],
    ([notifications]) => notifications.some((n) => n.negative && isFailure(n.text)),
    'the failure shown',
  )
  expect(dataEntriesOf(folders.appConfig)).toEqual(entries)
  expect(readdirSync(target)).toEqual([])
  // Nothing else was told to the teacher meanwhile: the changes the move made
  // to the watched folder showed nothing, nor left an error in the log.
  expect(shown.filter((n) => !isFailure(n.text))).toEqual([])
  const errors = app
    .readLog()
    .split('\n')
    .filter((line) => line.includes('[ERROR]'))
  expect(errors).toEqual([])
  // The database opens again where it is, for the page as for any caller.
  expect(await sqlIn(app, folders.appConfig, 'SELECT name FROM classroom')).toEqual([{ name: 'Petite Section A' }])
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect(app.readLog().split('starting Velmora').length - 1).toBe(2)
})

test('a data folder without "pictures" (taken with "Utiliser", nothing imported yet) moves, and the relaunch shows its classroom', async () => {
  let app = await start()
  const folders = app.folders
  const { classroomId } = await seedClassroom(app)
  await app.quit()
  rmSync(join(folders.appConfig, 'pictures'), { recursive: true })

  app = await start({ folders })
  const ui = settingsSteps(app)
  await app.waitUntil(async () => (await app.path()) === '/' + classroomId, 20000, 'the classroom')
  const target = join(folders.root, 'Ailleurs')
  mkdirSync(target)
  await ui.openSettings('Avancée')
  await ui.button('Déplacer les données')
  await answerChooser(app, target)
  await followRelaunch(app, () => ui.button('Déplacer'))

  expect(configOf(folders)).toBe(JSON.stringify({ dataPath: target }))
  expect(entriesOf(folders.appConfig)).toEqual([])
  expect(entriesOf(target)).toEqual(['data.sqlite', 'settings.json'])
  app = await start({ folders })
  await app.waitUntil(async () => (await app.path()) === '/' + classroomId, 20000, 'the same classroom')
  expect(await sqlIn(app, target, 'SELECT name FROM classroom')).toEqual([{ name: 'Petite Section A' }])
})
