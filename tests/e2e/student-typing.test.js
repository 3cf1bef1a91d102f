// Typing into a pupil's "Bilan" with real keys (xdotool, 30 keys a second, as a
// quick typist) and leaving the field at once with a real click: every
// character typed is stored, whatever the click lands on.
import { execFileSync } from 'node:child_process'
import { afterEach, describe, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()

// The program's main window: the largest visible one on the display.
function mainWindow() {
  const ids = xdotool('search', '--onlyvisible', '--class', '.').split('\n').filter(Boolean)
  const area = (id) => {
    const m = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', id))
    return m ? Number(m[1]) * Number(m[2]) : 0
  }
  return ids.sort((a, b) => area(b) - area(a))[0]
}

const plain = (html) => (html ?? '').replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ')

describe('the assessment typed with real keys', () => {
  let app
  afterEach(async () => {
    await closeApp(app)
    app = undefined
  })

  test.each([
    ['in the "Filtre" field', (d) => d.executeScript(() => document.querySelector('[data-testid=student-filter]'))],
    [
      'on another pupil of the side menu',
      (d) =>
        d.executeScript(() =>
          [...document.querySelectorAll('.q-drawer .q-item .q-item__section--main')].find((e) => e.textContent.trim() === 'Bruno'),
        ),
    ],
  ])('30 characters at 30 keys a second, then a click %s: all of them are stored', async (_, target) => {
    app = await launch()
    const ui = studentSteps(app)
    const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno'])
    const alice = pupils.find((p) => p.name === 'Alice').id
    await ui.openPupil('Alice')
    const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    const clickAt = await app.driver.executeScript(
      (e, el) => {
        e.scrollIntoView({ block: 'center' })
        e.focus()
        const r = el.getBoundingClientRect()
        return { x: Math.round(window.screenX + r.left + Math.min(20, r.width / 2)), y: Math.round(window.screenY + r.top + r.height / 2) }
      },
      editor,
      await target(app.driver),
    )
    const text = 'Progres net en langage oral ok'
    expect(text).toHaveLength(30)
    xdotool('windowfocus', '--sync', mainWindow())
    xdotool('type', '--delay', '33', text)
    xdotool('mousemove', String(clickAt.x), String(clickAt.y), 'click', '1')
    let stored = ''
    await app
      .waitUntil(
        async () => {
          stored = plain((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [alice]))[0].evaluation)
          return stored === text
        },
        15000,
        'the whole text stored',
      )
      .catch(() => {})
    expect(stored).toBe(text)
  })
})
