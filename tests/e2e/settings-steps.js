// What a teacher does in the settings dialog, written once for the settings
// scenarios. Every step waits on what the page shows.
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { classroomSteps } from './classroom-steps.js'
import { binary } from './lib/app.js'

// The stored form of a password: SHA-256 of its UTF-8 text, upper-case hex.
export const digestOf = (password) => createHash('sha256').update(password, 'utf8').digest('hex').toUpperCase()

export const readSettings = (folder) => JSON.parse(readFileSync(join(folder, 'settings.json'), 'utf8'))

export function settingsSteps(app) {
  const d = () => app.driver
  const ui = classroomSteps(app)

  const steps = {
    ...ui,

    async openSettings(tab) {
      await ui.waitForNoDialog()
      await ui.menu('Paramètres')
      await ui.waitForDialog('Paramètres')
      if (tab) await steps.showTab(tab)
    },

    async showTab(label) {
      await ui.click('.q-tab', label, '.q-dialog')
      await app.waitUntil(
        () =>
          d().executeScript(
            (wanted) => document.querySelector('.q-dialog .q-tab--active')?.textContent.includes(wanted),
            label,
          ),
        5000,
        `the tab "${label}"`,
      )
    },

    tabLabels: () =>
      d().executeScript(() =>
        [...document.querySelectorAll('.q-dialog .q-tab .q-tab__label')].map((e) => e.textContent.trim()),
      ),

    field: (testId) => app.waitForVisible(`.q-dialog [data-testid=${testId}]`),

    fieldCount: (testId) => ui.count(`.q-dialog [data-testid=${testId}]`),

    async typeInto(testId, text) {
      await ui.type(await steps.field(testId), text)
    },

    fieldInError: (testId) =>
      d().executeScript(
        (id) => document.querySelector(`.q-dialog [data-testid=${id}]`)?.closest('.q-field').classList.contains('q-field--error'),
        testId,
      ),

    async save() {
      await ui.button('Sauvegarder')
    },

    // Types `text` in the start-up prompt "Connexion" and presses "Valider";
    // gives the field.
    async tryPassword(text) {
      const field = await app.waitForVisible('[data-testid=password-field]')
      await ui.type(field, text)
      await ui.clickElement(await app.waitForVisible('[data-testid=password-valid]'))
      return field
    },

    // Waits until the prompt's field is marked: the password was refused.
    async waitForRefusal(field) {
      await app.waitUntil(
        () => d().executeScript((el) => el.closest('.q-field').classList.contains('q-field--error'), field),
        5000,
        'the field marked',
      )
    },

    async waitForSettings(folder, check, what) {
      return app.waitUntil(
        () => {
          try {
            return check(readSettings(folder))
          } catch {
            return false
          }
        },
        15000,
        what,
      )
    },
  }
  return steps
}

// The program's processes that run with this HOME.
export function programsOf(home) {
  return readdirSync('/proc')
    .filter((pid) => /^\d+$/.test(pid))
    .filter((pid) => {
      try {
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')
        return cmdline[0] === binary && readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`\0HOME=${home}\0`)
      } catch {
        return false
      }
    })
    .map(Number)
}

// Runs `action` (the click that ends in a relaunch), waits until the program
// has started anew (a second start-up line in the log, the calling process
// gone), then ends the new process, which runs outside the driver's session,
// and the driver. The scenario then launches the program again on the same
// folders to look at what it shows.
export async function followRelaunch(app, action) {
  const first = programsOf(app.folders.home)
  const starts = () => app.readLog().split('starting Velmora').length - 1
  const startsBefore = starts()
  await action()
  await app.waitUntil(() => starts() > startsBefore, 20000, 'the start-up line of the relaunch')
  const running = await app.waitUntil(() => {
    const now = programsOf(app.folders.home)
    return now.length === 1 && !first.includes(now[0]) ? now : null
  }, 20000, 'the relaunched process alone')
  process.kill(running[0], 'SIGTERM')
  await app.waitUntil(() => programsOf(app.folders.home).length === 0, 20000, 'the relaunched process ended')
  await app.quit().catch(() => {})
}

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim()

// Answers the GTK file or folder chooser as a person would: the location typed in
// (ASCII only: xdotool types no other letters) and Return.
// Both return once the chooser has gone from the screen: a chooser opened next
// must not be mistaken for this one while it is still closing.
export async function answerChooser(app, path) {
  const id = await waitForChooser(app)
  xdotool('windowfocus', id)
  xdotool('key', 'ctrl+l')
  xdotool('type', path)
  xdotool('key', 'Return')
  await waitForChooserGone(app, id)
}

export async function cancelChooser(app) {
  const id = await waitForChooser(app)
  xdotool('windowfocus', id)
  xdotool('key', 'Escape')
  await waitForChooserGone(app, id)
}

function visibleChoosers() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '^velmora$').split('\n')
  } catch {
    return [] // xdotool fails when nothing matches
  }
}

function waitForChooserGone(app, id) {
  return app.waitUntil(() => !visibleChoosers().includes(id), 15000, 'the file chooser to close')
}

function waitForChooser(app) {
  return app.waitUntil(
    () => visibleChoosers()[0] ?? null,
    15000,
    'the file chooser',
  )
}
