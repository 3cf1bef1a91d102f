// Every key a teacher can press, sent as real keys (xdotool) to the real
// window: the function keys with and without Ctrl, Alt, Shift and Super, the
// system, lock and media keys, the browser's and the toolkits' own shortcuts.
// None of them ends or freezes the program, in the pupil's "Bilan", in a text
// field, in a dialog or in the print window, and what was typed before stays
// stored. Ctrl+Q still quits, keeping what was typed.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, test } from 'vitest'
import { makeFolders, processesOf } from './lib/app.js'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'
import { xdotool } from './lib/xdotool.js'
import { timeLimit } from './lib/progress.js'

const visibleWindows = () => {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean)
  } catch {
    return []
  }
}
const windowName = (id) => {
  try {
    return xdotool('getwindowname', id)
  } catch {
    return ''
  }
}
const xWindow = (title) => xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0]

const plain = (html) => (html ?? '').replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ')

const functionKeys = Array.from({ length: 24 }, (_, i) => `F${i + 1}`)
// Each group of keys is pressed in one go; the program is asked after each.
const modifiers = ['', 'ctrl+', 'alt+', 'shift+', 'super+', 'ctrl+shift+', 'ctrl+alt+', 'alt+shift+', 'ctrl+alt+shift+']
const keyGroups = [
  ...modifiers.map((mod) => [`${mod || 'plain '}function keys`, functionKeys.map((k) => mod + k)]),
  [
    'system and lock keys',
    ['Print', 'alt+Print', 'ctrl+Print', 'shift+Print', 'Pause', 'ctrl+Pause', 'Break', 'Sys_Req', 'Scroll_Lock', 'Scroll_Lock'],
  ],
  ['Num Lock and Caps Lock, on and off again', ['Num_Lock', 'Num_Lock', 'Caps_Lock', 'Caps_Lock', 'Insert', 'Insert']],
  ['Super and the menu key', ['Super_L', 'Super_R', 'Hyper_L', 'Menu', 'Escape', 'shift+F10', 'Escape', 'ctrl+Menu', 'Escape']],
  [
    'media, volume, brightness and power keys',
    [
      'XF86AudioPlay',
      'XF86AudioPause',
      'XF86AudioStop',
      'XF86AudioNext',
      'XF86AudioPrev',
      'XF86AudioMute',
      'XF86AudioRaiseVolume',
      'XF86AudioLowerVolume',
      'XF86AudioMicMute',
      'XF86MonBrightnessUp',
      'XF86MonBrightnessDown',
      'XF86KbdBrightnessUp',
      'XF86Display',
      'XF86PowerOff',
      'XF86Sleep',
      'XF86Suspend',
      'XF86WakeUp',
      'XF86Eject',
      'XF86ScreenSaver',
      'XF86TouchpadToggle',
      'XF86WLAN',
      'XF86Calculator',
      'XF86Mail',
      'XF86WWW',
      'XF86HomePage',
      'XF86Search',
      'XF86Explorer',
      'XF86Favorites',
      'XF86Back',
      'XF86Forward',
      'XF86Reload',
      'XF86Refresh',
      'XF86Stop',
      'XF86Close',
      'XF86Open',
      'XF86New',
      'XF86Save',
      'XF86Copy',
      'XF86Tools',
      'XF86LogOff',
    ],
  ],
  [
    "the browser's and the toolkits' shortcuts",
    [
      'ctrl+shift+i',
      'ctrl+shift+d',
      'ctrl+shift+c',
      'ctrl+shift+j',
      'ctrl+shift+k',
      'ctrl+p',
      'ctrl+o',
      'ctrl+s',
      'ctrl+f',
      'ctrl+g',
      'ctrl+w',
      'ctrl+n',
      'ctrl+t',
      'ctrl+l',
      'ctrl+r',
      'ctrl+shift+r',
      'F5',
      'ctrl+F5',
      'shift+F5',
      'ctrl+plus',
      'ctrl+minus',
      'ctrl+0',
      'alt+Left',
      'alt+Right',
      'alt+Home',
      'alt+F4',
      'alt+space',
      'Escape',
    ],
  ],
  [
    'the emoji chooser, then away',
    ['ctrl+period', 'Escape', 'ctrl+semicolon', 'Escape', 'ctrl+shift+e', 'Escape', 'ctrl+shift+u', 'Escape'],
  ],
  ['Escape, many times', Array(6).fill('Escape')],
  ['Tab all round, forwards and back', [...Array(40).fill('Tab'), ...Array(40).fill('shift+Tab')]],
]

// Keys that close a dialog on purpose.
const closesDialog = new Set(['Escape', 'alt+F4'])

// In a dialog's field, Ctrl+Shift+U starts the input method's Unicode entry,
// which only Escape (or a code and Space) ends: with Escape not pressed there,
// the entry would take every later key, as it does in any GTK field. It is
// pressed, then ended, in the "Bilan" and the text field.
const inDialogField = new Set([...closesDialog, 'ctrl+shift+u'])

// The program started with the toolkit's inspector keys on, as a machine's
// settings may have them: they must not open it either.
function launchWithInspectorKeys() {
  const folders = makeFolders()
  const keyfile = join(folders.config, 'glib-2.0', 'settings', 'keyfile')
  mkdirSync(join(keyfile, '..'), { recursive: true })
  writeFileSync(keyfile, '[org/gtk/gtk4/settings/debug]\nenable-inspector-keybinding=true\n')
  return launch({ folders, env: { GSETTINGS_BACKEND: 'keyfile' } })
}

// What the scenarios do with real keys in the program's windows.
function keySteps(app) {
  // Puts the keyboard focus in an element of the page shown in `windowId`.
  async function focusIn(windowId, css) {
    await app.driver.executeScript((c) => {
      const el = document.querySelector(c)
      el.scrollIntoView({ block: 'center' })
      el.focus()
    }, css)
    xdotool('windowfocus', '--sync', windowId)
  }

  const extraWindows = (known) => visibleWindows().filter((id) => !known.includes(id))

  // Popups left by a group (a context menu, the emoji chooser) are closed
  // with Escape, as the teacher would, each press once the popup is seen
  // to stay; a window that Escape does not close (the toolkit's
  // inspector) fails the scenario.
  async function closePopups(known, what) {
    for (let tries = 0; tries < 6 && extraWindows(known).length > 0; tries++) {
      xdotool('key', 'Escape')
      await app.waitUntil(() => extraWindows(known).length === 0, 5000, 'the popup closed').catch(() => {})
    }
    if (extraWindows(known).length > 0) throw new Error(`windows left open after ${what}: ${extraWindows(known).map(windowName)}`)
  }

  // The program answers a bridge call from the page, and still runs.
  async function answering(what) {
    const home = app.folders.home
    expect(processesOf(home, { program: true }), `the program after ${what}`).not.toHaveLength(0)
    expect(await app.invoke('plugin:app|name'), `a bridge call after ${what}`).toBeTruthy()
  }

  // The page of `windowId` still receives keys: one more key, the right
  // Shift alone (which does nothing, and no group presses), reaches it. The
  // web view hands keys to the page in their order, so the group's keys
  // have all been handled by then; a popup opened by the group shows before
  // this key is handled, and takes it instead: it is closed, and the key
  // sent again. On a busy machine the group's own keys still reach the page
  // one by one after this wait has begun, a Tab moving the focus each time:
  // only this key ends it, known by its place on the keyboard (a key off the
  // display's map, as F24 is, can reach a slow client with no name or code).
  async function takesKeys(windowId, known, what) {
    const taken = () => app.driver.executeScript(() => window.keysTaken === true)
    for (let tries = 0; tries < 5; tries++) {
      await closePopups(known, what)
      await app.driver.executeScript(() => {
        window.keysTaken = false
        const probe = (event) => {
          if (event.code !== 'ShiftRight') return
          window.keysTaken = true
          window.removeEventListener('keydown', probe, true)
        }
        window.addEventListener('keydown', probe, true)
      })
      xdotool('windowfocus', '--sync', windowId)
      xdotool('key', 'Shift_R')
      await app.waitUntil(async () => (await taken()) || extraWindows(known).length > 0, 60000, `a key reaching the page after ${what}`)
      if (await taken()) return
    }
    throw new Error(`no key reaches the page after ${what}: ${extraWindows(known).map(windowName)}`)
  }

  async function pressAll(windowId, focusCss, { skip = new Set(), check }) {
    const known = visibleWindows()
    for (const [what, keys] of keyGroups) {
      const sent = keys.filter((k) => !skip.has(k))
      if (sent.length === 0) continue
      await focusIn(windowId, focusCss)
      xdotool('key', '--delay', '25', ...sent)
      await takesKeys(windowId, known, what)
      await answering(`${what} in ${focusCss}`)
      await check(what)
    }
  }

  return { focusIn, extraWindows, closePopups, answering, takesKeys, pressAll }
}

describe('keys a teacher presses', () => {
  let app
  afterEach(async () => {
    await closeApp(app)
    app = undefined
  })

  test(
    'none ends or freezes the program, in the "Bilan", a text field, a dialog and the print window; Ctrl+Q quits keeping the text',
    { timeout: timeLimit(600000) },
    async () => {
      app = await launchWithInspectorKeys()
      const ui = studentSteps(app)
      const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno'])
      const alice = pupils.find((p) => p.name === 'Alice').id
      await ui.openPupil('Alice')
      const mainWindow = xWindow('main')
      const evaluation = async () => plain((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [alice]))[0].evaluation)

      const { focusIn, pressAll, answering } = keySteps(app)

      // The "Bilan": typed with real keys, stored, then every group pressed.
      const typed = 'Progres net en langage oral'
      await focusIn(mainWindow, '[data-testid=student-evaluation] .q-editor__content')
      xdotool('type', '--delay', '30', typed)
      await app.waitUntil(async () => (await evaluation()) === typed, 15000, 'the "Bilan" stored')
      // F7 alone first: it used to end the program on the spot.
      xdotool('key', 'F7')
      await answering('F7 in the "Bilan"')
      xdotool('key', 'F7')
      await answering('F7 again')
      const bilan = '[data-testid=student-evaluation] .q-editor__content'
      await pressAll(mainWindow, bilan, {
        check: async (what) => {
          expect(await evaluation(), `the "Bilan" after ${what}`).toBe(typed)
          expect(plain(await app.driver.executeScript((c) => document.querySelector(c).innerHTML, bilan))).toBe(typed)
        },
      })

      // A text field of the page: what was typed in it stays there.
      const filter = 'input[data-testid=student-filter], [data-testid=student-filter] input'
      await focusIn(mainWindow, filter)
      xdotool('type', '--delay', '30', 'zzz')
      const fieldValue = () => app.driver.executeScript((c) => document.querySelector(c).value, filter)
      await app.waitUntil(async () => (await fieldValue()) === 'zzz', 15000, 'the text in the field')
      await pressAll(mainWindow, filter, {
        check: async (what) => {
          expect(await fieldValue(), `the field after ${what}`).toBe('zzz')
          expect(await evaluation()).toBe(typed)
        },
      })
      // And it still takes typing.
      await focusIn(mainWindow, filter)
      xdotool('key', 'ctrl+a')
      xdotool('type', '--delay', '30', 'abc')
      await app.waitUntil(async () => (await fieldValue()) === 'abc', 15000, 'the field typed into again')

      // A dialog: the pupil renamed with real keys, every group pressed (but
      // the keys that close it on purpose), then the new name stored.
      await app.driver.executeScript(() => document.querySelector('[data-testid=student-rename]').click())
      await ui.waitForDialog("Renommer l'élève")
      const nameField = 'textarea[data-testid=edit-student-name-input]'
      await app.waitForVisible(nameField)
      await focusIn(mainWindow, nameField)
      xdotool('key', 'ctrl+a')
      xdotool('type', '--delay', '30', 'Alicia')
      await pressAll(mainWindow, nameField, {
        skip: inDialogField,
        check: async (what) => {
          expect(
            await app.driver.executeScript((c) => document.querySelector(c)?.value ?? null, nameField),
            `the dialog after ${what}`,
          ).toBe('Alicia')
        },
      })
      // It still takes typing, and the name typed last is the one stored.
      await focusIn(mainWindow, nameField)
      xdotool('key', 'ctrl+a')
      xdotool('type', '--delay', '30', 'Alicia M')
      await app.waitUntil(
        async () => (await app.driver.executeScript((c) => document.querySelector(c).value, nameField)) === 'Alicia M',
        15000,
        'the dialog typed into again',
      )
      await ui.dialogButton('Renommer')
      await app.waitUntil(
        async () => (await ui.sql('SELECT name FROM student WHERE id = $1', [alice]))[0].name === 'Alicia M',
        15000,
        'the new name stored',
      )

      // The print window.
      const main = await app.driver.getWindowHandle()
      await ui.pageButton('Imprimer')
      const printHandle = await app.waitUntil(
        async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main),
        15000,
        'the print window',
      )
      await app.driver.switchTo().window(printHandle)
      await app.waitForElement('.print-app[data-ready=true]', 20000)
      const printWindow = await app.waitUntil(() => xWindow('Impression'), 15000, 'the print window on screen')
      await pressAll(printWindow, 'body', {
        skip: closesDialog,
        check: async (what) => {
          expect(
            await app.driver.executeScript(() => document.querySelector('[data-testid=booklet-student]')?.textContent.trim()),
            `the booklet after ${what}`,
          ).toBe('Alicia M')
        },
      })
      await app.driver.close()
      await app.driver.switchTo().window(main)
      await answering('closing the print window')

      // Ctrl+Q quits the program, with what was typed just before it.
      await focusIn(mainWindow, bilan)
      xdotool('key', 'ctrl+End')
      xdotool('type', '--delay', '30', ' et ecrit')
      xdotool('key', 'ctrl+q')
      await app.waitUntil(async () => processesOf(app.folders.home, { program: true }).length === 0, 30000, 'the program ended by Ctrl+Q')
      // Ctrl+Q went the way of the close button, which waits for the page.
      expect(app.readLog()).toMatch(/Ctrl\+Q: closing 1 window\(s\) once their pages have taken their keys/)
      const file = join(app.folders.appConfig, 'data.sqlite')
      expect(existsSync(file)).toBe(true)
      const stored = execFileSync('sqlite3', [file, `SELECT evaluation FROM student WHERE id = '${alice}'`], { encoding: 'utf8' })
      expect(plain(stored.trim())).toBe(`${typed} et ecrit`)
    },
  )

  // The keys of a shorter round, pressed in each of the program's dialogs.
  const dialogKeys = [
    ...functionKeys.slice(0, 12),
    'shift+F7',
    'ctrl+F7',
    'shift+F10',
    'Menu',
    'ctrl+shift+i',
    'ctrl+shift+d',
    'ctrl+r',
    'F5',
    'ctrl+p',
    'ctrl+s',
    'ctrl+w',
    'Super_L',
    'Print',
    'Scroll_Lock',
    'Scroll_Lock',
    'XF86Back',
    'XF86Reload',
    'XF86AudioMute',
    'XF86PowerOff',
    ...Array(15).fill('Tab'),
    ...Array(15).fill('shift+Tab'),
  ]

  test('none ends or freezes the program in any of its dialogs', { timeout: timeLimit(600000) }, async () => {
    app = await launchWithInspectorKeys()
    const ui = studentSteps(app)
    const keys = keySteps(app)
    const mainWindow = await app.waitUntil(() => xWindow('main'), 15000, 'the window on screen')

    // The keys in the dialog shown; it is still there after them, its text
    // field (if any) keeping what was typed, and the program answers.
    async function keysIn(title, { text } = {}) {
      const known = visibleWindows()
      const field = '.q-dialog input:not([type=checkbox]):not([type=radio]):not([readonly]), .q-dialog textarea'
      const hasField = (await ui.count(field)) > 0
      if (hasField) {
        await keys.focusIn(mainWindow, field)
        if (text) {
          xdotool('key', 'ctrl+a')
          xdotool('type', '--delay', '30', text)
        }
      } else {
        xdotool('windowfocus', '--sync', mainWindow)
      }
      xdotool('key', '--delay', '25', ...dialogKeys)
      await keys.takesKeys(mainWindow, known, `the keys in "${title}"`)
      await keys.answering(`the keys in "${title}"`)
      expect((await ui.dialogTexts()).join(' '), `"${title}" after the keys`).toContain(title)
      if (hasField && text) expect(await app.driver.executeScript((c) => document.querySelector(c).value, field)).toBe(text)
    }

    // The classroom wizard, shown at the first start.
    await ui.waitForDialog('Créer une classe')
    await keysIn('Créer une classe', { text: 'Moyenne Section' })
    await ui.classroomWithPupils(['Alice'])

    // A dialog closed as the teacher would: Escape, or its own button for
    // one that Escape does not close.
    async function close(button) {
      if (button) await ui.dialogButton(button)
      else xdotool('key', 'Escape')
      await ui.waitForNoDialog()
    }

    for (const [entry, title, button] of [
      ['Paramètres', 'Paramètres'],
      ['A propos', 'A propos', 'Fermer'],
      ['Ajouter une classe', 'Créer une classe'],
    ]) {
      await ui.waitForNoDialog()
      await ui.menu(entry)
      await ui.waitForDialog(title)
      await keysIn(title)
      await close(button)
    }

    await ui.pageButton("Ajouter une liste d'élève")
    await ui.waitForDialog('Ajouter des élèves')
    await keysIn('Ajouter des élèves', { text: 'Zoe' })
    await close()

    await ui.openPupil('Alice')
    await ui.pageButton('Ajouter une compétence rapide')
    await ui.waitForDialog('Ajout de compétence rapide')
    await keysIn('Ajout de compétence rapide')
    await close()

    await ui.pageButton('Supprimer')
    await app.waitUntil(async () => (await ui.count('.q-dialog')) === 1, 15000, 'the confirmation')
    await keysIn("Supprimer l'utilisateur ?")
    await close('Annuler')
    // The pupil is still there: no key confirmed the deletion.
    expect((await ui.sql("SELECT name FROM student WHERE name = 'Alice'")).length).toBe(1)
  })
})
