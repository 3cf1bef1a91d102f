// What a teacher does in the settings dialog, written once for the settings
// scenarios. Every step waits on what the page shows.
import { createHash } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { classroomSteps } from './classroom-steps.js'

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
