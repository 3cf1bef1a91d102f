// The start-up password: set in the settings, asked at the next start before
// any classroom loads, changed with the old one, and removed.
import { afterEach, expect, test } from 'vitest'
import { closeApp, launch, schoolYearLabel } from './classroom-steps.js'
import { digestOf, readSettings, settingsSteps } from './settings-steps.js'

let app
afterEach(() => closeApp(app))

async function restart(folders) {
  await app.quit()
  app = await launch({ folders })
  return settingsSteps(app)
}

test('a password is set, asked at the start, changed with the old one, then removed', async () => {
  app = await launch()
  let ui = settingsSteps(app)
  const folders = app.folders
  const data = folders.appConfig
  await ui.waitForDialog('Créer une classe')
  const classroom = await ui.createClassroom({ name: 'Les Lutins', year: schoolYearLabel(0) })

  // Set: the two new fields must agree before anything is stored.
  await ui.openSettings('Sécurité')
  await app.waitForText('Définir un mot de passe', { css: '.q-dialog *' })
  expect(await ui.fieldCount('old-password')).toBe(0)
  await ui.typeInto('new-password', 'Soleil été')
  await ui.typeInto('password-confirmation', 'Soleil ét')
  await app.waitUntil(() => ui.fieldInError('password-confirmation'), 5000, '"Validation" marked')
  await ui.save()
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect(readSettings(data).password).toBe('')
  await ui.typeInto('password-confirmation', 'Soleil été')
  await ui.save()
  await ui.waitForNoDialog()
  await ui.waitForSettings(data, (s) => s.password === digestOf('Soleil été'), 'the digest stored')

  // Asked at the next start: "Connexion" over the spinner, no classroom yet.
  ui = await restart(folders)
  await ui.waitForDialog('Connexion')
  expect(await ui.count('#loading-spinner')).toBe(1)
  expect(await app.path()).toBe('/')
  const field = await ui.tryPassword('soleil été')
  await ui.waitForRefusal(field)
  expect(await ui.dialogTitles()).toEqual(['Connexion'])
  expect(await ui.count('#loading-spinner')).toBe(1)
  // Enter does what "Valider" does.
  await ui.type(field, 'Soleil été')
  await ui.pressKey(field, 'Enter', 13)
  await app.waitUntil(async () => (await app.path()) === '/' + classroom, 15000, 'the classroom opened')
  await ui.waitForNoDialog()

  // Change: a wrong old password stores nothing and marks its field.
  await ui.openSettings('Sécurité')
  await app.waitForText('Changer de mot de passe', { css: '.q-dialog *' })
  await ui.typeInto('old-password', 'Pluie')
  await ui.typeInto('new-password', 'Lune')
  await ui.typeInto('password-confirmation', 'Lune')
  await ui.save()
  await app.waitUntil(() => ui.fieldInError('old-password'), 5000, '"Ancien mot de passe" marked')
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect(readSettings(data).password).toBe(digestOf('Soleil été'))
  await ui.typeInto('old-password', 'Soleil été')
  await ui.save()
  await ui.waitForNoDialog()
  await ui.waitForSettings(data, (s) => s.password === digestOf('Lune'), 'the new digest stored')

  // Remove: only with the current password.
  await ui.openSettings('Sécurité')
  await ui.typeInto('old-password', 'Lune')
  await ui.button('Supprimer le mot de passe')
  await ui.waitForNoDialog()
  await ui.waitForSettings(data, (s) => s.password === '', 'the password removed')
  expect(readSettings(data).schoolName).toBe('École Maternelle')

  ui = await restart(folders)
  await app.waitUntil(async () => (await app.path()) === '/' + classroom, 20000, 'the classroom with no prompt')
  expect(await ui.dialogTitles()).toEqual([])
})
