// The school and signature settings, and an archived classroom taken out of
// the archive, from the settings dialog.
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, expect, test } from 'vitest'
import { closeApp, launch, schoolYearLabel } from './classroom-steps.js'
import { answerChooser, readSettings, settingsSteps } from './settings-steps.js'

let app
afterEach(() => closeApp(app))

const photo = join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg')

// The button `testId` of the picture field labelled `label`.
function pictureControl(ui, label, testId) {
  return app.waitUntil(
    () =>
      app.driver.executeScript(
        (wanted, id) => {
          const field = [...document.querySelectorAll('.q-dialog [data-testid=picture-loader]')].find(
            (el) => el.querySelector('label')?.textContent.trim() === wanted && el.getClientRects().length > 0,
          )
          return field?.querySelector(`[data-testid=${id}]`) ?? null
        },
        label,
        testId,
      ),
    15000,
    `${testId} of "${label}"`,
  )
}

test('school name and a signature picture saved, an archived classroom restored', async () => {
  app = await launch()
  const ui = settingsSteps(app)
  const data = app.folders.appConfig
  await ui.waitForDialog('Créer une classe')
  const first = await ui.createClassroom({ name: 'Petite Section', year: schoolYearLabel(0) })
  await ui.menu('Ajouter une classe')
  const second = await ui.createClassroom({ name: 'Grande Section', model: 'Grande Section' })
  await ui.button('Archiver la classe', '.q-page')
  await ui.button('Confirmer')
  await app.waitUntil(async () => (await app.path()) === '/' + first, 15000, 'the other classroom')

  // Four tabs, and "Archives" third once the archived classrooms are read.
  await ui.openSettings()
  await app.waitUntil(async () => (await ui.tabLabels()).length === 5, 10000, 'the "Archives" tab')
  expect(await ui.tabLabels()).toEqual(['École', 'Signature', 'Archives', 'Avancée', 'Sécurité'])

  // The school name: "Annuler" drops the edit, "Sauvegarder" stores it.
  await ui.typeInto('school-name', '')
  await app.waitForText('Le nom ne peut pas être vide', { css: '.q-dialog *' })
  await ui.typeInto('school-name', 'École des Tilleuls')
  await ui.button('Annuler')
  await ui.openSettings('École')
  expect(await (await ui.field('school-name')).getAttribute('value')).toBe('École Maternelle')
  await ui.typeInto('school-name', 'École des Tilleuls')
  await ui.save()
  await ui.waitForNoDialog()
  await ui.waitForSettings(data, (s) => s.schoolName === 'École des Tilleuls', 'the school name stored')

  // A signature imported through the file chooser is stored at once, the
  // dialog staying open; the grey filter turns it grey.
  await ui.openSettings('Signature')
  await ui.clickElement(await pictureControl(ui, "Signature de l'enseignant(e)", 'picture-import'))
  await answerChooser(app, photo)
  const stored = await ui.waitForSettings(
    data,
    (s) => /^pictures\/[0-9a-f-]{36}\.jpg$/.test(s.signatureTeacher) && s.signatureTeacher,
    'the signature stored',
  )
  expect(existsSync(join(data, stored))).toBe(true)
  expect(await ui.dialogTitles()).toEqual(['Paramètres'])
  expect(readSettings(data).schoolName).toBe('École des Tilleuls')
  const picture = await pictureControl(ui, "Signature de l'enseignant(e)", 'picture-image')
  expect(await picture.getAttribute('class')).not.toContain('grayscale')
  await ui.click('.q-checkbox', 'Filtrer noir et blanc', '.q-dialog')
  await app.waitUntil(async () => (await picture.getAttribute('class')).includes('grayscale'), 5000, 'the grey signature')
  await ui.save()
  await ui.waitForNoDialog()
  await ui.waitForSettings(data, (s) => s.signatureGrayFilter === true, 'the grey filter stored')
  expect(readSettings(data).signatureTeacher).toBe(stored)

  // Out of the archive: the row and its tab go, the classroom is back.
  await ui.openSettings('Archives')
  await ui.findByText('.q-dialog .q-item__label', 'Grande Section')
  await ui.clickElement(await app.waitForVisible('.q-dialog [data-testid=unarchive]'))
  await app.waitUntil(async () => (await ui.tabLabels()).length === 4, 10000, 'the "Archives" tab gone')
  expect(await ui.sql('SELECT archived FROM classroom WHERE id = $1', [second])).toEqual([{ archived: 0 }])
  await app.waitUntil(
    async () => JSON.stringify(await ui.tabs()) === JSON.stringify(['Petite Section', 'Grande Section']),
    10000,
    'both classrooms in the header',
  )
  expect(await app.path()).toBe('/' + first)
})
