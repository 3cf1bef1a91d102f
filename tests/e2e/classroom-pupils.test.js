// Pupils added to a classroom, as a list and one by one, listed in the side menu.
import { spawn } from 'node:child_process'
import { join } from 'node:path'
import { afterEach, expect, test } from 'vitest'
import { classroomSteps, closeApp, launch, schoolYearLabel } from './classroom-steps.js'

let app
afterEach(() => closeApp(app))

test('a list of pupils, then one pupil, fill the side menu and bring the quick-skill buttons', async () => {
  app = await launch()
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')
  const classroom = await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) })
  await app.waitForText("Ajouter une liste d'élève")
  expect(await ui.count('.q-drawer')).toBe(1)
  expect(await ui.sideMenu()).toEqual([])
  expect(await ui.buttonCount('Ajouter une compétence rapide')).toBe(0)
  expect(await ui.buttonCount('Valider une compétence de groupe')).toBe(0)

  await ui.button("Ajouter une liste d'élève", '.q-page')
  await ui.waitForDialog('Ajouter des élèves')
  const list = await app.waitForVisible('.q-dialog textarea')
  await ui.typeLines(list, ['Alice', '', 'Bruno', 'Chloé'])
  expect(await list.getAttribute('value')).toBe('Alice\n\nBruno\nChloé')
  await ui.button('Créer')
  // Said once every pupil is written with its tree, the list in one commit,
  // synced: a busy disk can slow that down.
  await ui.waitForNotification('3 élèves ont été créés', 'secondary', 60000)
  await ui.waitForNoDialog()
  await app.waitUntil(async () => (await ui.sideMenu()).length === 3, 15000, 'three pupils')
  expect(await ui.sideMenu()).toEqual([
    { name: 'Alice', chip: null },
    { name: 'Bruno', chip: null },
    { name: 'Chloé', chip: null },
  ])
  expect(await ui.buttonCount('Ajouter une compétence rapide')).toBe(1)
  expect(await ui.buttonCount('Valider une compétence de groupe')).toBe(1)

  await ui.button('Ajouter un élève', '.q-page')
  await ui.waitForDialog('Ajouter un élève')
  await ui.type(await app.waitForVisible('.q-dialog textarea'), 'Dan')
  await ui.button('Créer')
  await ui.waitForNotification("L'élève Dan a été créé", 'secondary', 60000)
  await ui.waitForNoDialog()
  await app.waitUntil(async () => (await ui.sideMenu()).length === 4, 15000, 'four pupils')
  expect((await ui.sideMenu()).map((p) => p.name)).toEqual(['Alice', 'Bruno', 'Chloé', 'Dan'])

  // Every pupil received the classroom's tree.
  const counts = await ui.sql(
    `SELECT student.name AS name, COUNT(student_skill.id) AS nodes FROM student
     LEFT JOIN student_skill ON student_skill.student = student.id
     WHERE student.classroom = $1 GROUP BY student.id ORDER BY student.name`,
    [classroom],
  )
  const [{ nodes }] = await ui.sql('SELECT COUNT(*) AS nodes FROM classroom_skill WHERE classroom = $1', [classroom])
  expect(nodes).toBeGreaterThan(0)
  expect(counts).toEqual(['Alice', 'Bruno', 'Chloé', 'Dan'].map((name) => ({ name, nodes })))
})

test('the side menu and the group validation list pupils in French alphabetical order, names as typed', async () => {
  app = await launch()
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')
  const classroom = await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) })
  await ui.button("Ajouter une liste d'élève", '.q-page')
  await ui.waitForDialog('Ajouter des élèves')
  const typed = ['Lucas', 'Zoé', 'Léa', 'Manon', 'Éloïse', 'Maëlys', 'adam']
  await ui.typeLines(await app.waitForVisible('.q-dialog textarea'), typed)
  await ui.button('Créer')
  await ui.waitForNotification('7 élèves ont été créés', 'secondary', 60000)
  await ui.waitForNoDialog()
  const inOrder = ['adam', 'Éloïse', 'Léa', 'Lucas', 'Maëlys', 'Manon', 'Zoé']
  await app.waitUntil(async () => (await ui.sideMenu()).length === typed.length, 15000, 'seven pupils')
  expect((await ui.sideMenu()).map((p) => p.name)).toEqual(inOrder)

  // The pupils to choose from in the group validation, in the same order.
  await ui.button('Valider une compétence de groupe', '.q-page')
  await ui.waitForDialog('Valider une compétence')
  await ui.clickElement(await app.waitForVisible('[data-testid=group-selection-toggle]'))
  const boxes = await app.waitUntil(
    async () => {
      const labels = await app.driver.executeScript(() =>
        [...document.querySelectorAll('[data-testid=students-select-form] .q-checkbox')].map((box) => box.textContent.trim()),
      )
      return labels.length === typed.length && labels
    },
    10000,
    'the pupil list of the dialog',
  )
  expect(boxes).toEqual(inOrder)

  // The names are stored as they were typed.
  const stored = await ui.sql('SELECT name FROM student WHERE classroom = $1', [classroom])
  expect(stored.map((row) => row.name).sort()).toEqual([...typed].sort())
})

// Another connection holds the database's write lock, so the list waits with
// its hourglass on screen: shown still at once, it turns once the wait has
// lasted a second, and the list is written when the lock goes.
test('the hourglass of a list holds still at first and turns when the write waits', async () => {
  app = await launch()
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')
  await ui.createClassroom({ name: 'Grande Section', year: schoolYearLabel(0) })
  await app.waitForText("Ajouter une liste d'élève")
  await ui.button("Ajouter une liste d'élève", '.q-page')
  await ui.waitForDialog('Ajouter des élèves')
  await ui.typeLines(await app.waitForVisible('.q-dialog textarea'), ['Élodie', 'Gaëlle'])

  const holder = spawn('sqlite3', [join(app.folders.appConfig, 'data.sqlite')], { stdio: ['pipe', 'pipe', 'inherit'] })
  const ended = new Promise((resolve) => holder.on('exit', resolve))
  let said = ''
  holder.stdout.on('data', (d) => (said += d))
  try {
    holder.stdin.write(".timeout 5000\nBEGIN IMMEDIATE;\nSELECT 'pris';\n")
    await app.waitUntil(async () => said.includes('pris'), 15000, 'the write lock taken')
    // What the hourglass does in its first task on screen, read a task after
    // the one that shows it.
    await app.run(`
      const seen = new MutationObserver(() => {
        const hourglass = document.querySelector('#loading-spinner')
        if (!hourglass) return
        seen.disconnect()
        setTimeout(() => (window.hourglassAtFirst = { paused: hourglass.animationsPaused(), time: hourglass.getCurrentTime() }))
      })
      seen.observe(document.body, { subtree: true, childList: true })`)
    await ui.button('Créer')
    const atFirst = await app.waitUntil(() => app.run('return window.hourglassAtFirst'), 15000, 'the hourglass shown')
    // Paused in the task that showed it, before its clock could reach the turn.
    expect(atFirst.paused).toBe(true)
    expect(atFirst.time).toBeLessThan(0.7)
    await app.waitUntil(
      () => app.run(`const h = document.querySelector('#loading-spinner'); return h && !h.animationsPaused()`),
      15000,
      'the hourglass turning',
    )
  } finally {
    holder.stdin.end('ROLLBACK;\n.quit\n')
    await ended
  }
  await ui.waitForNotification('2 élèves ont été créés', 'secondary', 60000)
  await ui.waitForNoDialog()
  await app.waitUntil(async () => (await ui.sideMenu()).length === 2, 15000, 'two pupils')
  expect((await ui.sideMenu()).map((p) => p.name)).toEqual(['Élodie', 'Gaëlle'])
})
