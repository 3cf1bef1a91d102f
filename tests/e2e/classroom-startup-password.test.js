// With a start-up password set, the classrooms wait behind the spinner until the
// password is given: no wizard and no classroom open on their own.
import { afterEach, expect, test } from 'vitest'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeFolders } from './lib/app.js'
import { classroomSteps, closeApp, launch } from './classroom-steps.js'

let app
afterEach(() => closeApp(app))

test('a password in the settings holds the start-up behind the spinner', async () => {
  const folders = makeFolders()
  mkdirSync(join(folders.appConfig, 'pictures'), { recursive: true })
  writeFileSync(join(folders.appConfig, 'config.json'), JSON.stringify({ dataPath: folders.appConfig }))
  writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ schoolName: 'École', password: 'A'.repeat(64) }))

  app = await launch({ folders })
  const ui = classroomSteps(app)
  await app.waitForElement('#loading-spinner')
  // The moment that matters: the settings, password included, are loaded. The
  // start-up decides in the same turn of the page's loop; without the password
  // the spinner would already have given way to the page.
  await app.waitUntil(async () => (await app.storeState('settings'))?.settings?.password === 'A'.repeat(64), 15000, 'the settings loaded')
  expect(await ui.count('#loading-spinner')).toBe(1)
  expect(await ui.dialogTitles()).not.toContain('Créer une classe')
  expect(await ui.notifications()).toEqual([])
  expect(await app.path()).toBe('/')
})
