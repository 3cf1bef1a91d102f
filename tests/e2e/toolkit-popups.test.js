// The keyboard stays with the page or the desktop, never with a toolkit popup
// the page cannot see: Super+a types nothing (a desktop shortcut), Ctrl+. and
// Ctrl+; open no emoji chooser over the page (which took the keys and the next
// click), and the Menu key and Shift+F10 reach the page instead of opening a
// greyed menu of WebKit's hidden text view. Real keys (xdotool).
import { afterEach, describe, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'
import { mainWindow, xdotool } from './lib/xdotool.js'
import { typeFrench } from './lib/french-keys.js'
import { inputSeen, timeLimit, waitWhileMoving } from './lib/progress.js'

const visibleWindows = () => {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean)
  } catch {
    return []
  }
}

describe('toolkit popups', () => {
  let app
  afterEach(async () => {
    await closeApp(app)
    app = undefined
  })

  test('none takes the keyboard from the "Bilan"', { timeout: timeLimit(300000) }, async () => {
    app = await launch()
    const ui = studentSteps(app)
    await ui.classroomWithPupils(['Alice'])
    await ui.openPupil('Alice')
    const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    const shown = () => app.driver.executeScript((e) => e.textContent, editor)
    await app.driver.executeScript((e) => {
      window.pageKeys = []
      window.addEventListener('keyup', (event) => window.pageKeys.push(event.key), true)
      e.focus()
    }, editor)
    xdotool('windowfocus', '--sync', mainWindow())
    const known = visibleWindows()
    const typedThen = async (text, what) => waitWhileMoving(shown, (t) => t === text, `"${text}" in the "Bilan" after ${what}`)

    xdotool('key', 'super+a')
    typeFrench('é', 30)
    await typedThen('é', 'Super+a')

    for (const key of ['ctrl+period', 'ctrl+semicolon']) {
      xdotool('key', key)
      typeFrench('è', 30)
      expect(visibleWindows(), key).toEqual(known)
    }
    await typedThen('éèè', 'Ctrl+. and Ctrl+;')
    // The next click reaches the page.
    const before = await inputSeen(app)
    const at = await app.driver.executeScript((e) => {
      const r = e.getBoundingClientRect()
      return { x: Math.round(window.screenX + r.left + 10), y: Math.round(window.screenY + r.top + 10) }
    }, editor)
    xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
    await waitWhileMoving(
      () => inputSeen(app),
      (seen) => seen.clicks >= before.clicks + 2,
      'the click after Ctrl+.',
    )

    // The Menu key and Shift+F10 reach the page (which has no menu of its
    // own to show), and no toolkit menu opens.
    for (const [key, name] of [
      ['Menu', 'ContextMenu'],
      ['shift+F10', 'F10'],
    ]) {
      xdotool('key', key)
      await waitWhileMoving(
        () => app.driver.executeScript(() => window.pageKeys.at(-1) ?? null),
        (last) => last === name,
        `${key} reaching the page`,
      )
      expect(visibleWindows(), key).toEqual(known)
    }
    expect(await shown()).toBe('éèè')
  })
})
