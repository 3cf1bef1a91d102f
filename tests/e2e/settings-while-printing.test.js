// "Paramètres" and the print window open side by side: a period the teacher
// chooses in the print window while the settings dialog is open stays once the
// dialog is saved, since the dialog stores only what was changed in it.
import { afterEach, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { readSettings, settingsSteps } from './settings-steps.js'
import { studentSteps } from './student-steps.js'

let app
afterEach(() => closeApp(app))

test('a period chosen in the print window while "Paramètres" is open stays after "Sauvegarder"', async () => {
  app = await launch()
  const ui = studentSteps(app)
  const steps = settingsSteps(app)
  const data = app.folders.appConfig
  await ui.classroomWithPupils(['Alice'])
  await ui.openPupil('Alice')
  const { main, print } = await ui.openPrintWindow()

  await app.driver.switchTo().window(main)
  await steps.openSettings('École')
  await steps.typeInto('school-name', 'École des Tilleuls')

  await app.driver.switchTo().window(print)
  await app.driver.executeScript(() => {
    const select = document.querySelector('[data-testid=print-start-period]')
    select.value = 'Janvier'
    select.dispatchEvent(new Event('change', { bubbles: true }))
  })
  await steps.waitForSettings(data, (s) => s.startPeriod === 'Janvier', "the print window's period stored")

  await app.driver.switchTo().window(main)
  await steps.save()
  await steps.waitForNoDialog()
  await steps.waitForSettings(data, (s) => s.schoolName === 'École des Tilleuls', 'the school name stored')
  expect(readSettings(data)).toMatchObject({ schoolName: 'École des Tilleuls', startPeriod: 'Janvier', endPeriod: 'Juin' })

  // The dialog opened again shows both.
  await steps.openSettings('École')
  expect(await (await steps.field('school-name')).getAttribute('value')).toBe('École des Tilleuls')
})
