// The teacher's first start: the creation wizard, then a second classroom made
// from the first one's tree.
import { afterEach, describe, expect, test } from 'vitest'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { classroomSteps, closeApp, launch, schoolYearLabel } from './classroom-steps.js'

let app
afterEach(() => closeApp(app))

describe('classroom creation wizard', () => {
  test('first start: the wizard cannot be dismissed, then creates the classroom', async () => {
    app = await launch()
    const ui = classroomSteps(app)
    await ui.waitForDialog('Créer une classe')
    expect(await app.path()).toBe('/')

    expect(await ui.pressEscape()).toBe('kept')
    expect(await ui.clickOutside()).toEqual({ target: expect.stringContaining('q-dialog__backdrop'), outcome: 'kept' })
    await ui.waitForDialog('Créer une classe')
    expect(await ui.count('.q-tabs')).toBe(0)
    expect(await ui.count('.q-drawer')).toBe(0)

    const config = app.folders.appConfig
    for (const entry of ['config.json', 'settings.json', 'pictures', 'data.sqlite']) {
      expect(existsSync(join(config, entry)), entry).toBe(true)
    }
    expect(JSON.parse(readFileSync(join(config, 'config.json'), 'utf8'))).toEqual({ dataPath: config })

    const id = await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(1) })
    await ui.waitForNoDialog()
    expect(await ui.headerTitle()).toBe('Moyenne Section')
    await app.waitForText('Gérer les compétences')
    const rows = await ui.sql('SELECT name, startYear, archived FROM classroom WHERE id = $1', [id])
    expect(rows).toEqual([{ name: 'Moyenne Section', startYear: new Date().getFullYear() + 1, archived: 0 }])
  })

  test('a second classroom from the tree of the first gives two tabs in database order', async () => {
    app = await launch()
    const ui = classroomSteps(app)
    await ui.waitForDialog('Créer une classe')
    const first = await ui.createClassroom({ name: 'Moyenne Section', year: schoolYearLabel(0) })
    expect(await ui.count('.q-tabs')).toBe(0)

    // Once a classroom exists the wizard may be dismissed.
    await ui.menu('Ajouter une classe')
    expect(await ui.pressEscape()).toBe('closing')
    await ui.waitForNoDialog()
    await ui.menu('Ajouter une classe')
    expect(await ui.clickOutside()).toEqual({ target: expect.stringContaining('q-dialog__backdrop'), outcome: 'closing' })
    await ui.waitForNoDialog()

    await ui.menu('Ajouter une classe')
    const second = await ui.createClassroom({ name: 'Grande Section', fromClassroom: 'Moyenne Section' })
    expect(await ui.tabs()).toEqual(['Moyenne Section', 'Grande Section'])
    expect(await ui.headerTitle()).toBe('Grande Section')

    // The tabs switch between the classrooms.
    await ui.click('.q-header .q-tab', 'Moyenne Section')
    await app.waitUntil(async () => (await app.path()) === '/' + first, 15000, 'the first classroom')
    await app.waitUntil(async () => (await ui.headerTitle()) === 'Moyenne Section', 15000, 'its header')

    const titles = (classroom) => ui.sql('SELECT title, depth FROM classroom_skill WHERE classroom = $1', [classroom])
    expect(await titles(second)).toEqual(await titles(first))
  })
})
