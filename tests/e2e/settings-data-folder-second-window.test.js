// Two windows of the program (two processes) on the same data: the data is
// not moved while the other window runs, since that window would go on
// writing into the folder the data leaves; once it is closed, the move goes
// through.
import { mkdirSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test } from 'vitest'
import {
  answerChooser,
  dataEntries,
  dataEntriesOf,
  followRelaunch,
  seedClassroom,
  settingsSteps,
  startedPerScenario,
} from './settings-steps.js'

const start = startedPerScenario()

const configOf = (folders) => readFileSync(join(folders.appConfig, 'config.json'), 'utf8')

test('a move is refused while another window uses the data, and goes through once it is closed', async () => {
  const seeding = await start()
  const folders = seeding.folders
  const { classroomId } = await seedClassroom(seeding)
  await seeding.quit()

  const first = await start({ folders })
  const firstUi = settingsSteps(first)
  await first.waitUntil(async () => (await first.path()) === '/' + classroomId, 20000, 'the classroom in the first window')

  // The second window, on the same configuration.
  let second = await start({ folders })
  const ui = settingsSteps(second)
  await second.waitUntil(async () => (await second.path()) === '/' + classroomId, 20000, 'the classroom in the second window')
  const target = join(folders.root, 'Cle USB')
  mkdirSync(target)
  const config = configOf(folders)
  const entries = dataEntriesOf(folders.appConfig)

  await ui.openSettings('Avancée')
  await ui.button('Déplacer les données')
  await answerChooser(second, target)
  await ui.button('Déplacer')
  await second.waitUntil(
    async () => (await ui.notifications()).some((n) => n.negative && n.text.includes('Velmora est ouvert dans une autre fenêtre')),
    15000,
    'the refusal',
  )
  expect(configOf(folders)).toBe(config)
  expect(dataEntriesOf(folders.appConfig)).toEqual(entries)
  expect(readdirSync(target)).toEqual([])
  // Both windows go on with their data where it is; the refused window's
  // database opens again.
  await second.invoke('plugin:sql|load', { db: ui.databaseKey() })
  expect(await ui.sql('SELECT name FROM classroom')).toEqual([{ name: 'Petite Section A' }])
  expect(await firstUi.sql('SELECT name FROM classroom')).toEqual([{ name: 'Petite Section A' }])

  await first.quit()
  await ui.button('Déplacer les données')
  await answerChooser(second, target)
  await followRelaunch(second, () => ui.button('Déplacer'))
  expect(configOf(folders)).toBe(JSON.stringify({ dataPath: target }))
  expect(dataEntriesOf(target)).toEqual(dataEntries)
  expect(dataEntriesOf(folders.appConfig)).toEqual([])

  second = await start({ folders })
  await second.waitUntil(async () => (await second.path()) === '/' + classroomId, 20000, 'the classroom from the moved data')
})
