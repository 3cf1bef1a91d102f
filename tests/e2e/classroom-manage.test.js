// Renaming, archiving and deleting classrooms from the classroom page.
import { afterEach, expect, test } from 'vitest'
import { classroomSteps, closeApp, launch, schoolYearLabel } from './classroom-steps.js'

let app
afterEach(() => closeApp(app))

async function confirm(ui, action, question) {
  await ui.waitForNoDialog()
  await ui.button(action, '.q-page')
  await ui.findByText('.q-dialog span', question)
  await ui.button('Confirmer')
  await ui.app.waitUntil(async () => (await ui.dialogTexts()).every((text) => !text.includes(question)), 15000, 'the confirmation closed')
}

test('rename, archive one of two classrooms, then delete the last one', async () => {
  app = await launch()
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')
  const first = await ui.createClassroom({ name: 'Petite Section', year: schoolYearLabel(0) })
  await ui.menu('Ajouter une classe')
  const second = await ui.createClassroom({ name: 'Grande Section', model: 'Grande Section' })
  expect(await ui.tabs()).toEqual(['Petite Section', 'Grande Section'])

  // Rename the second classroom: the header and its tab follow.
  await ui.clickElement(await app.waitForVisible('.header .text-h4 .q-btn'))
  await ui.waitForDialog('Renommer la classe')
  const field = await app.waitForVisible('.q-dialog textarea')
  await app.waitUntil(async () => (await field.getAttribute('value')) === 'Grande Section', 5000, 'the stored name')
  await ui.type(field, 'Les Grands')
  await ui.button('Renommer')
  await ui.waitForNoDialog()
  await app.waitUntil(async () => (await ui.headerTitle()) === 'Les Grands', 15000, 'the new header')
  await app.waitUntil(
    async () => JSON.stringify(await ui.tabs()) === JSON.stringify(['Petite Section', 'Les Grands']),
    15000,
    'the renamed tab',
  )

  // Archive it: the page moves to the other classroom in place of the archived one.
  const historyLength = await app.driver.executeScript('return history.length')
  await confirm(ui, 'Archiver la classe', 'Archiver la classe ?')
  await app.waitUntil(async () => (await app.path()) === '/' + first, 15000, 'the other classroom')
  await app.waitUntil(async () => (await ui.headerTitle()) === 'Petite Section', 15000, 'its header')
  expect(await app.driver.executeScript('return history.length')).toBe(historyLength)
  expect(await ui.count('.q-tabs')).toBe(0)
  expect(await ui.sql('SELECT archived FROM classroom WHERE id = $1', [second])).toEqual([{ archived: 1 }])

  // Delete the last one: the wizard opens and cannot be dismissed.
  await confirm(ui, 'Supprimer la classe', 'Supprimer la classe ?')
  await ui.waitForDialog('Créer une classe')
  expect(await ui.pressEscape()).toBe('kept')
  expect((await ui.clickOutside()).outcome).toBe('kept')
  await ui.waitForDialog('Créer une classe')
  expect(await ui.sql('SELECT id FROM classroom WHERE id = $1', [first])).toEqual([])
})
