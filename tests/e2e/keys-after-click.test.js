// Letters typed right after a real click go to what the click opened (a
// dialog's field) or nowhere: never into the "Bilan" the click left, nor at
// a caret put back in it, and a dialog with a name field takes every letter
// typed once it is asked for. Real clicks and keys (xdotool) in the real
// window, typed at once after the click, in French.
import { afterEach, describe, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'
import { mainWindow, xdotool } from './lib/xdotool.js'
import { frenchKeys, typeFrench } from './lib/french-keys.js'
import { inputSeen, timeLimit, waitWhileMoving } from './lib/progress.js'

const plain = (html) => (html ?? '').replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ')
const typed = 'Zoé'
// xdotool presses Shift for the capital: one release more than letters.
const releasesTyped = frenchKeys(typed).length + 1

// The screen point at the middle of `el`.
const screenPoint = (app, el) =>
  app.driver.executeScript((e) => {
    e.scrollIntoView({ block: 'center' })
    const r = e.getBoundingClientRect()
    return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) }
  }, el)

async function clickThenType(app, el) {
  const at = await screenPoint(app, el)
  const before = await inputSeen(app)
  xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
  typeFrench(typed, 30)
  // Every key has reached the page (the count moves while they come).
  await waitWhileMoving(
    () => inputSeen(app),
    (seen) => seen.keys >= before.keys + releasesTyped,
    'the keys typed after the click',
  )
}

const element = (app, css) => app.driver.executeScript((c) => document.querySelector(c), css)
const dialogField = (app) =>
  app.driver.executeScript(
    () => document.querySelector('.q-dialog textarea, .q-dialog input:not([type=checkbox]):not([type=file])')?.value ?? null,
  )

// What moved the keyboard while the keys came, for the message of a failure.
const followInput = (app) =>
  app.driver.executeScript(() => {
    window.inputTrail = []
    const name = (t) => `${t?.tagName ?? ''}.${String(t?.className ?? '').slice(0, 40)}`
    for (const type of ['focusin', 'keydown', 'keyup', 'pointerdown', 'pointerup', 'click'])
      window.addEventListener(
        type,
        (e) => window.inputTrail.push(`${Math.round(performance.now())} ${type} ${e.key ?? ''} ${name(e.target)}`),
        true,
      )
  })
const inputTrail = async (app) => (await app.driver.executeScript(() => window.inputTrail?.slice(-40) ?? [])).join('\n')

describe('letters typed right after a click', () => {
  let app
  afterEach(async () => {
    await closeApp(app)
    app = undefined
  })

  test('on a pupil-page button never land in the "Bilan"', { timeout: timeLimit(600000) }, async () => {
    app = await launch()
    const ui = studentSteps(app)
    const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno'])
    const alice = pupils.find((p) => p.name === 'Alice').id
    await ui.openPupil('Alice')
    const stored = async () => plain((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [alice]))[0].evaluation)
    const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    await app.driver.executeScript((e) => {
      e.innerHTML = 'Bilan'
      e.dispatchEvent(new Event('input', { bubbles: true }))
    }, editor)
    await app.waitUntil(async () => (await stored()) === 'Bilan', 15000, 'the "Bilan" stored')
    const shown = () => app.driver.executeScript((e) => e.textContent, editor)

    // The caret in the "Bilan", as the teacher leaves it after typing.
    const caretInBilan = async () => {
      xdotool('windowfocus', '--sync', mainWindow())
      await app.driver.executeScript((e) => {
        e.focus()
        const range = document.createRange()
        range.selectNodeContents(e)
        range.collapse(false)
        window.getSelection().removeAllRanges()
        window.getSelection().addRange(range)
      }, editor)
    }
    await followInput(app)
    const bilanUntouched = async (what) => {
      if ((await shown()) !== 'Bilan') console.log(await inputTrail(app))
      expect(await shown(), `the "Bilan" shown after ${what}`).toBe('Bilan')
      expect(await stored(), `the "Bilan" stored after ${what}`).toBe('Bilan')
    }

    const cases = [
      // What the click opens, and what its keys go into: the dialog's field.
      ['Renommer', '[data-testid=student-rename]', async () => expect(await dialogField(app)).toBe(`Alice${typed}`)],
      ['Ajouter une compétence rapide', '[data-testid=student-quick-add]', async () => {}],
      ['Supprimer', '[data-testid=student-delete]', async () => {}],
      ["Statistiques de l'élève", '[data-testid=student-stats]', async () => {}],
    ]
    for (const [what, css, opened] of cases) {
      await caretInBilan()
      await clickThenType(app, await element(app, css))
      await opened()
      await bilanUntouched(what)
      // Closing what opened does not take them into the "Bilan" either.
      if ((await ui.count('.q-dialog')) > 0) {
        if (what === 'Supprimer') await ui.dialogButton('Annuler')
        else xdotool('key', 'Escape')
        await ui.waitForNoDialog()
        typeFrench('x', 30)
        await bilanUntouched(`closing "${what}"`)
      }
    }
    // The name was not changed: the dialog was closed without "Renommer".
    expect((await ui.sql('SELECT name FROM student WHERE id = $1', [alice]))[0].name).toBe('Alice')
  })

  test('that opens a dialog with a name field go into that field, every one', { timeout: timeLimit(600000) }, async () => {
    app = await launch()
    const ui = studentSteps(app)
    await ui.classroomWithPupils(['Alice'])
    xdotool('windowfocus', '--sync', mainWindow())
    await followInput(app)
    const button = (label) => ui.findByText('.q-btn', label, '.q-page')
    const menuEntry = async (label) => {
      await clickAt(await app.driver.executeScript(() => document.querySelector('.q-header .q-btn')))
      return ui.findByText('.q-item', label, '.q-menu')
    }
    const clickAt = async (el) => {
      const at = await screenPoint(app, el)
      xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
    }
    const cases = [
      ['Ajouter un élève', () => button('Ajouter un élève'), ''],
      ["Ajouter une liste d'élève", () => button("Ajouter une liste d'élève"), ''],
      ['Renommer la classe', () => app.driver.executeScript(() => document.querySelector('.header .q-btn')), 'Petite Section A'],
      ['Ajouter une classe', () => menuEntry('Ajouter une classe'), 'Petite Section A'],
      ['Paramètres', () => menuEntry('Paramètres'), null],
    ]
    for (const [what, target, before] of cases) {
      await clickThenType(app, await target())
      const value = await dialogField(app)
      if (!value?.includes(typed)) console.log(await inputTrail(app))
      // The letters typed, all of them, together, in the field that holds
      // what it held before (the name read, the school's name).
      expect(value, what).toContain(typed)
      if (before !== null) expect(value.replace(typed, ''), what).toBe(before)
      xdotool('key', 'Escape')
      await ui.waitForNoDialog()
    }
  })
})
