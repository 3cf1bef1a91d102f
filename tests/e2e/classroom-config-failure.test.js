// A data folder that cannot be written stops the start-up with the spinner shown.
import { afterEach, expect, test } from 'vitest'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeFolders } from './lib/app.js'
import { classroomSteps, closeApp, launch } from './classroom-steps.js'

let app
afterEach(() => closeApp(app))

test('a config.json naming a folder that cannot be written keeps the spinner and shows the failure', async () => {
  const folders = makeFolders()
  // The tests run as root, for whom no permission bit refuses a write; a folder
  // below a plain file can be neither created nor written by anyone.
  const blocker = join(folders.root, 'not-a-folder')
  writeFileSync(blocker, 'plain file')
  mkdirSync(folders.appConfig, { recursive: true })
  writeFileSync(join(folders.appConfig, 'config.json'), JSON.stringify({ dataPath: join(blocker, 'data') }))

  app = await launch({ folders })
  const ui = classroomSteps(app)
  await ui.waitForNotification("Impossible d'initialiser la configuration", 'negative')
  // The second notification is the rejection's end: nothing of the start-up
  // runs after it.
  await ui.waitForNotification("Error: Impossible d'initialiser la configuration", 'negative')
  expect(await ui.count('#loading-spinner')).toBe(1)
  expect(await ui.count('.q-dialog')).toBe(0)
  expect(await ui.count('.q-drawer')).toBe(0)
  expect(app.readLog()).toContain("Impossible d'initialiser la configuration")
})
