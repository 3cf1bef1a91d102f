// What a teacher does in the settings dialog, written once for the settings
// scenarios. Every step waits on what the page shows.
import { execFileSync } from 'node:child_process'
import { createHash, randomUUID } from 'node:crypto'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach } from 'vitest'
import { classroomSteps, closeApp, launch } from './classroom-steps.js'
import { binary } from './lib/app.js'

// The stored form of a password: SHA-256 of its UTF-8 text, upper-case hex.
export const digestOf = (password) => createHash('sha256').update(password, 'utf8').digest('hex').toUpperCase()

// The data entries in a folder, sorted, the database's -wal and -shm files
// counted with it.
export const dataEntries = ['data.sqlite', 'pictures', 'settings.json']
export const dataEntriesOf = (folder) =>
  [...new Set(readdirSync(folder).map((name) => name.replace(/-(wal|shm)$/, '')))].filter((name) => dataEntries.includes(name)).sort()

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
        () => d().executeScript((wanted) => document.querySelector('.q-dialog .q-tab--active')?.textContent.includes(wanted), label),
        5000,
        `the tab "${label}"`,
      )
    },

    tabLabels: () =>
      d().executeScript(() => [...document.querySelectorAll('.q-dialog .q-tab .q-tab__label')].map((e) => e.textContent.trim())),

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

// A start function for a scenario file: every program a scenario starts
// through it is stopped after the scenario, and its folders removed.
export function startedPerScenario() {
  let apps = []
  afterEach(async () => {
    const started = apps
    apps = []
    for (const app of started) await closeApp(app)
  })
  return async (options) => {
    const app = await launch(options)
    apps.push(app)
    return app
  }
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
  // A process that comes or goes is progress too.
  const processes = () => programsOf(app.folders.home)
  await app.waitUntil(() => starts() > startsBefore, 20000, 'the start-up line of the relaunch', processes)
  const running = await app.waitUntil(
    () => {
      const now = programsOf(app.folders.home)
      return now.length === 1 && !first.includes(now[0]) ? now : null
    },
    20000,
    'the relaunched process alone',
    processes,
  )
  process.kill(running[0], 'SIGTERM')
  await app.waitUntil(() => programsOf(app.folders.home).length === 0, 20000, 'the relaunched process ended', processes)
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
    return xdotool('search', '--onlyvisible', '--name', '^Velmora$').split('\n')
  } catch {
    return [] // xdotool fails when nothing matches
  }
}

function waitForChooserGone(app, id) {
  return app.waitUntil(() => !visibleChoosers().includes(id), 15000, 'the file chooser to close')
}

function waitForChooser(app) {
  return app.waitUntil(() => visibleChoosers()[0] ?? null, 15000, 'the file chooser')
}

// A classroom "Petite Section A" with the pupils Alice and Bob, each with a
// one-skill tree, Alice's skill obtained in "Octobre": the rows the wizard
// and the pupil page write, sent in one statement through the program's SQL
// plug-in once the first start has created the database. Quicker than the
// wizard on a busy machine, for scenarios about what happens to the data
// afterwards. Gives the ids ({ classroomId, pupils, skill: the skill's path }).
export async function seedClassroom(app) {
  await classroomSteps(app).waitForDialog('Créer une classe')
  const id = () => randomUUID()
  const classroom = {
    classroomId: id(),
    pupils: [
      { id: id(), name: 'Alice' },
      { id: id(), name: 'Bob' },
    ],
  }
  const [domain, main, skill] = [id(), id(), id()]
  classroom.skill = [domain, main, skill]
  const q = (text) => `'${text.replaceAll("'", "''")}'`
  const result = (month) => q(JSON.stringify({ comment: '', obtainingMonth: month, valid: false, picture: '', skillId: skill }))
  const options = q(JSON.stringify({ color: '#A8D0E6', icon: 'fa-solid fa-book' }))
  const c = q(classroom.classroomId)
  const statements = [
    `INSERT INTO classroom VALUES (${c}, 'Petite Section A', ${new Date().getFullYear()}, 0)`,
    `INSERT INTO classroom_skill VALUES (${q(domain)}, ${c}, NULL, 'LANGAGE', 0, ${options})`,
    `INSERT INTO classroom_skill VALUES (${q(main)}, ${c}, ${q(domain)}, 'Oral', 1, NULL)`,
    `INSERT INTO classroom_skill VALUES (${q(skill)}, ${c}, ${q(main)}, 'Nommer', 2, NULL)`,
  ]
  for (const pupil of classroom.pupils) {
    const p = q(pupil.id)
    statements.push(
      `INSERT INTO student VALUES (${p}, ${c}, ${q(pupil.name)}, '')`,
      `INSERT INTO student_skill VALUES (${q(domain)}, ${p}, NULL, 'LANGAGE', 0, ${options}, 0)`,
      `INSERT INTO student_skill VALUES (${q(main)}, ${p}, ${q(domain)}, 'Oral', 1, NULL, 1)`,
      `INSERT INTO student_skill VALUES (${q(skill)}, ${p}, ${q(main)}, 'Nommer', 2, ${result(pupil.name === 'Alice' ? 'Octobre' : '')}, 2)`,
    )
  }
  const db = 'sqlite:' + join(app.folders.appConfig, 'data.sqlite')
  await app.invoke('plugin:sql|load', { db })
  await app.invoke('plugin:sql|execute', { db, query: statements.join(';\n'), values: [] })
  return classroom
}
