// A second start on the same folders opens the first classroom with its pupils.
import { afterEach, expect, test } from 'vitest'
import { classroomSteps, closeApp, launch, schoolYearLabel } from './classroom-steps.js'

let app
afterEach(() => closeApp(app))

const validated = '{"comment":"","obtainingMonth":"Octobre","valid":true,"picture":""}'

test('after a restart the first classroom opens with its pupils and their chips', async () => {
  app = await launch()
  let ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')
  const first = await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) })
  await ui.button("Ajouter une liste d'élève", '.q-page')
  await ui.waitForDialog('Ajouter des élèves')
  await ui.typeLines(await app.waitForVisible('.q-dialog textarea'), ['Bruno', 'Alice'])
  await ui.button('Créer')
  await ui.waitForNotification('2 élèves ont été créés')
  await ui.menu('Ajouter une classe')
  await ui.createClassroom({ name: 'Grande Section', model: 'Grande Section' })

  // Three results of Bruno validated, as the pupil page would store them.
  const [bruno] = await ui.sql('SELECT id FROM student WHERE name = $1', ['Bruno'])
  await app.invoke('plugin:sql|execute', {
    db: ui.databaseKey(),
    query: `UPDATE student_skill SET data = $1 WHERE student = $2 AND id IN
            (SELECT id FROM student_skill WHERE student = $2 AND depth = 2 ORDER BY position LIMIT 3)`,
    values: [validated, bruno.id],
  })

  const { folders } = app
  await app.quit()
  app = await launch({ folders })
  ui = classroomSteps(app)
  await app.waitUntil(async () => (await app.path()) === '/' + first, 20000, 'the first classroom')
  expect(await ui.headerTitle()).toBe('Moyenne Section')
  expect(await ui.tabs()).toEqual(['Moyenne Section', 'Grande Section'])
  await app.waitUntil(async () => (await ui.sideMenu()).length === 2, 15000, 'the pupils')
  expect(await ui.sideMenu()).toEqual([
    { name: 'Alice', chip: null },
    { name: 'Bruno', chip: '3' },
  ])
  expect(await ui.count('.q-dialog')).toBe(0)
})
