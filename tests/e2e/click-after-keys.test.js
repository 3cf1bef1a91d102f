// A click made right after keys waits until the page has taken them, and no
// longer: keys that type nothing (locks, a dead key, keys the window takes for
// itself) do not keep it waiting, nor does a page that cannot take keys any
// more (a script that never ends). Real keys and clicks (xdotool) in the real
// window; the program's log tells, for each click it held, why it let it go and
// after how many rounds of asking the page.
import { existsSync, readFileSync } from 'node:fs'
import { afterEach, describe, expect, test } from 'vitest'
import { classroomSteps, closeApp, launch } from './classroom-steps.js'
import { mainWindow, xdotool } from './lib/xdotool.js'
import { mapFrenchKeys, typeFrench } from './lib/french-keys.js'
import { inputSeen, waitWhileMoving } from './lib/progress.js'

function releases(app) {
  const log = existsSync(app.folders.logFile) ? readFileSync(app.folders.logFile, 'utf8') : ''
  return [...log.matchAll(/click released \(([^)]*)\) after (\d+) rounds/g)].map((m) => ({ why: m[1], rounds: Number(m[2]) }))
}

// The wizard's name field, emptied, and the screen point of the wizard's
// title, where the clicks land (always the same point, never twice in a row on
// the field, where the toolkit would count a double or triple click).
async function nameField(app) {
  const ui = classroomSteps(app)
  const title = await ui.waitForDialog('Créer une classe')
  await ui.type(await app.waitForVisible('.q-dialog textarea'), '')
  return app.driver.executeScript((e) => {
    const r = e.getBoundingClientRect()
    return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) }
  }, title)
}

// Focuses the field with the caret at the end of its text.
const focusField = (app) =>
  app.driver.executeScript(() => {
    const e = document.querySelector('.q-dialog textarea')
    e.focus()
    e.setSelectionRange(e.value.length, e.value.length)
  })

const fieldValue = (app) => app.driver.executeScript(() => document.querySelector('.q-dialog textarea').value)

// Counts the clicks the page receives from the teacher.
const countClicks = (app) =>
  app.driver.executeScript(() => {
    window.clicksSeen = 0
    window.addEventListener('mousedown', (event) => event.isTrusted && window.clicksSeen++, true)
  })
const clicksSeen = (app) => app.driver.executeScript(() => window.clicksSeen)
// The clicks seen, with the page's count of the input it received, which moves
// while the keys before a held click still come.
const clicksAndKeys = (app) => async () => [await clicksSeen(app), await inputSeen(app)]

describe('a click after keys', () => {
  let app
  afterEach(async () => {
    await closeApp(app)
    app = undefined
  })

  test('waits only for the page to take the keys, whatever they are', async () => {
    app = await launch()
    const at = await nameField(app)
    await countClicks(app)
    xdotool('windowfocus', '--sync', mainWindow())
    // Two letters and a key, then a click: the page counts every key it
    // receives, as the window counts every key it hands over, so the click
    // never waits for a key the page does not count. The locks are pressed
    // twice, to leave them as they were.
    const cases = [
      ['Scroll_Lock'],
      ['Num_Lock', 'Num_Lock'],
      ['Caps_Lock', 'Caps_Lock'],
      ['dead_acute', 'e'],
      ['dead_grave', 'a'],
      // Keys the page leaves to the toolkit, which WebKit hands back to it.
      ['F10'],
      ['Pause'],
      ['Super_L'],
      ['Shift_L'],
      ['XF86AudioMute'],
    ]
    // A dead key makes its letter accented, or leaves it bare where the display
    // took the key mapping xdotool sets up for it too late.
    const typedBy = { dead_acute: ['é', 'e'], dead_grave: ['à', 'a'] }
    let typed = ''
    for (const [i, keys] of cases.entries()) {
      await focusField(app)
      const before = releases(app).length
      xdotool('type', '--delay', '20', 'ab')
      for (const key of keys) xdotool('key', key)
      xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
      await waitWhileMoving(clicksAndKeys(app), ([n]) => n === i + 1, `the click after ${keys}`)
      const value = await fieldValue(app)
      expect(
        (typedBy[keys[0]] ?? ['']).map((end) => typed + 'ab' + end),
        String(keys),
      ).toContain(value)
      typed = value
      // The click waited for the keys, and was let go once the page had
      // counted every one of them: none was counted on one side only.
      expect(
        releases(app)
          .slice(before)
          .map((r) => r.why),
        String(keys),
      ).toEqual(['every key taken'])
    }
  })

  test('waits for every key after letters composed with a dead key, Compose or Ctrl+Shift+U', async () => {
    app = await launch()
    mapFrenchKeys()
    const at = await nameField(app)
    await countClicks(app)
    xdotool('windowfocus', '--sync', mainWindow())
    // Several composed letters, then plain ones: each composed letter used to
    // put the two counts one apart for the rest of the run, and the click
    // then went before the last plain letters (or waited for ever).
    const cases = [
      [() => typeFrench('fenêtre côté Noël, île'), 'fenêtre côté Noël, île'],
      [() => xdotool('key', '--delay', '30', 'Multi_key', 'o', 'e', 'Multi_key', 'a', 'e'), 'œæ'],
      [() => xdotool('key', '--delay', '30', 'ctrl+shift+u', 'e', '9', 'space', 'ctrl+shift+u', 'f', '4', 'space'), 'éô'],
    ]
    let typed = ''
    for (const [i, [press, text]] of cases.entries()) {
      await focusField(app)
      const before = releases(app).length
      press()
      typeFrench(' et la suite', 30)
      xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
      await waitWhileMoving(clicksAndKeys(app), ([n]) => n === i + 1, `the click after ${text}`)
      typed += text + ' et la suite'
      expect(await fieldValue(app)).toBe(typed)
      expect(
        releases(app)
          .slice(before)
          .map((r) => r.why),
        text,
      ).toEqual(['every key taken'])
    }
  })

  test('is let go when the page hangs in a script while keys are on their way and the teacher clicks again', async () => {
    app = await launch()
    const at = await nameField(app)
    // The first key starts a script that never ends.
    await app.driver.executeScript(() => {
      window.addEventListener(
        'keydown',
        () => {
          for (;;) {
            // A page that hangs.
          }
        },
        { once: true },
      )
    })
    xdotool('windowfocus', '--sync', mainWindow())
    xdotool('type', '--delay', '33', 'abc')
    xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
    // The web view finds its page unresponsive; the click is still held (a
    // page only slow on a busy machine would take the keys yet), until the
    // teacher clicks again.
    const log = () => (existsSync(app.folders.logFile) ? readFileSync(app.folders.logFile, 'utf8') : '')
    await app.waitUntil(() => log().includes('the page does not answer'), 60000, 'the page found unresponsive')
    expect(releases(app)).toEqual([])
    xdotool('click', '1')
    await app.waitUntil(() => releases(app).length > 0, 60000, 'the clicks let go')
    expect(releases(app).map((r) => r.why)).toEqual(['the page cannot take keys'])
    // Closed, the window waits for the page's last writes, which a hung page
    // never makes; asked again it goes at once (here the window destroyed
    // from outside, which asks as its close button does).
    const window = mainWindow()
    await app.driver.close().catch(() => {})
    await app.waitUntil(() => log().includes("waiting for the page's writes"), 60000, 'the close waiting for the page')
    xdotool('windowclose', window)
    await app.waitUntil(() => log().includes('closing without waiting for a page that does not answer'), 60000, 'the second close')
  })
})
