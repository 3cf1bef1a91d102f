// Typing into a pupil's "Bilan", and into the comment of a skill's result, with
// real keys (xdotool, 30 keys a second, as a quick typist) on a machine kept
// busy by other work, then leaving the field at once with a real click or by
// closing the window: every character typed is stored, in order, whatever the
// click lands on. Many runs per case: a run that passes because the page
// happened to keep up proves nothing.
import { execFileSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, afterEach, describe, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'
import { busyMachine } from './lib/busy-machine.js'
import { processesOf, repoRoot } from './lib/app.js'
import { mainWindow, xdotool } from './lib/xdotool.js'
import { typeFrench } from './lib/french-keys.js'
import { programProgress, timeLimit, waitWhileMoving } from './lib/progress.js'

// Runs per case (VELMORA_TYPING_RUNS, VELMORA_TYPING_CLOSE_RUNS to change them).
const runs = Number(process.env.VELMORA_TYPING_RUNS ?? 5)
const closeRuns = Number(process.env.VELMORA_TYPING_CLOSE_RUNS ?? 3)
// Busy loops a core beside the program (VELMORA_TYPING_BUSY_PER_CORE; 0 for
// the same scenarios on the machine as it is).
const busyPerCore = Number(process.env.VELMORA_TYPING_BUSY_PER_CORE ?? 8)
// On a busy machine the page takes a few keys a second: a case takes minutes.
const caseTimeout = timeLimit(900000)
const closeWindow = join(repoRoot, 'build', 'velmora_close_window')

const plain = (html) => (html ?? '').replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ')

// A line of French, different in every run, so that a text of an earlier run
// can never pass for this one: é è ç ù on their own keys, û ô ê with the dead
// key, 34 characters.
const textOfRun = (i) => `Où ça ? Élève sûr, côté fenêtre ${String(i).padStart(2, '0')}`

// How long each click was held behind the keys before it, from the program's
// log (one line per held click).
function holds(app) {
  const log = existsSync(app.folders.logFile) ? readFileSync(app.folders.logFile, 'utf8') : ''
  return [...log.matchAll(/click released \(([^)]*)\) after (\d+) rounds, (\d+) ms/g)].map((m) => ({
    why: m[1],
    rounds: Number(m[2]),
    ms: Number(m[3]),
  }))
}

const allHolds = []
function report(name, list) {
  allHolds.push(...list.map((h) => h.ms))
  const ms = list.map((h) => h.ms).sort((a, b) => a - b)
  if (ms.length) console.log(`${name}: ${ms.length} clicks held, ms min ${ms[0]} median ${ms[ms.length >> 1]} max ${ms.at(-1)}`)
  const whys = {}
  for (const h of list) whys[h.why] = (whys[h.why] ?? 0) + 1
  if (list.length)
    console.log(
      `released: ${Object.entries(whys)
        .map(([why, n]) => `${n} × ${why}`)
        .join(', ')}`,
    )
}

// Gives the window the keyboard, puts the caret at the end of `field` (the
// editor or a text field) and gives the screen point of `target`, where the
// click will land. The teacher types into a window that has the keyboard.
async function prepare(app, field, target) {
  xdotool('windowfocus', '--sync', mainWindow())
  await app.waitUntil(() => app.driver.executeScript(() => document.hasFocus()), 60000, 'the window focused')
  return app.driver.executeScript(
    (e, el) => {
      // What moved the focus or rewrote the field while the keys came, for the
      // message of a failed run.
      window.typingTrail = []
      if (!window.typingTrailOn) {
        window.typingTrailOn = true
        const note = (text) => window.typingTrail.push(`${Math.round(performance.now())} ${text}`)
        const name = (t) => `${t?.tagName ?? ''}.${String(t?.className ?? '').slice(0, 30)}`
        for (const type of ['focusin', 'focusout', 'mousedown'])
          window.addEventListener(type, (event) => note(`${type} ${name(event.target)} ${event.isTrusted}`), true)
        window.addEventListener('input', (event) => note(`input ${JSON.stringify(event.target.innerHTML ?? event.target.value)}`), true)
      }
      el.scrollIntoView({ block: 'center' })
      e.scrollIntoView({ block: 'center' })
      e.focus()
      if (e.isContentEditable) {
        const range = document.createRange()
        range.selectNodeContents(e)
        range.collapse(false)
        const selection = window.getSelection()
        selection.removeAllRanges()
        selection.addRange(range)
      } else {
        e.setSelectionRange(e.value.length, e.value.length)
      }
      const r = el.getBoundingClientRect()
      return { x: Math.round(window.screenX + r.left + Math.min(20, r.width / 2)), y: Math.round(window.screenY + r.top + r.height / 2) }
    },
    field,
    target,
  )
}

// Waits until the click in the "Filtre" field has reached the page: the field
// has the keyboard. A click still held behind the last keys would otherwise
// land in the next run, and take its keys into the filter. The wait lasts for
// as long as the page still takes input.
const clickInFilterLanded = (app) =>
  waitWhileMoving(
    () =>
      app.driver.executeScript(() => [
        Boolean(document.activeElement?.closest('[data-testid=student-filter]')),
        window.__VELMORA_INTERNALS__.inputSeen(),
      ]),
    ([inFilter]) => inFilter,
    'the click in the "Filtre" field',
  )

function typeThenClick(text, at) {
  typeFrench(text, 33)
  xdotool('mousemove', String(at.x), String(at.y), 'click', '1')
}

// Waits until `read` gives `wanted`, and gives what was read last (with what
// the page saw while the keys came, when it is not). The wait ends when the
// stored text has not moved for a while, not at a time from the start: on a
// busy machine the keys come seconds apart.
async function storedAs(app, read, wanted) {
  let stored
  await waitWhileMoving(
    async () => (stored = await read()),
    (value) => value === wanted,
    'the whole text stored',
    // The keys that reach the page one by one are progress too.
    { alsoMoving: () => programProgress(app) },
  ).catch(() => {})
  if (stored !== wanted) console.log((await app.driver.executeScript(() => window.typingTrail ?? [])).join('\n'))
  if (stored !== wanted)
    console.log(
      app
        .readLog()
        .split('\n')
        .filter((l) => /click released|closing|stalled/.test(l))
        .join('\n'),
    )
  return stored
}

// Empties the pupil's assessment in the page and in the database.
async function emptyAssessment(app, ui, pupilId) {
  const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
  await app.driver.executeScript((e) => {
    e.innerHTML = ''
    e.dispatchEvent(new Event('input', { bubbles: true }))
  }, editor)
  await app.waitUntil(async () => plain((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [pupilId]))[0].evaluation) === '')
  return editor
}

const sideMenuPupil = (name) => (d) =>
  d.executeScript(
    (wanted) => [...document.querySelectorAll('.q-drawer .q-item .q-item__section--main')].find((e) => e.textContent.trim() === wanted),
    name,
  )

describe('the assessment typed with real keys on a busy machine', () => {
  let app
  let busy
  afterEach(async () => {
    busy?.stop()
    busy = undefined
    if (app) report(expect.getState().currentTestName, holds(app))
    await closeApp(app)
    app = undefined
  })
  afterAll(() => {
    const ms = allHolds.sort((a, b) => a - b)
    if (ms.length) console.log(`all held clicks: ${ms.length}, ms min ${ms[0]} median ${ms[ms.length >> 1]} max ${ms.at(-1)}`)
  })

  async function pupilPage() {
    app = await launch()
    const ui = studentSteps(app)
    const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno'])
    const ids = Object.fromEntries(pupils.map((p) => [p.name, p.id]))
    await ui.openPupil('Alice')
    return { ui, ids }
  }

  test.each([
    [
      'in the "Filtre" field',
      (d) => d.executeScript(() => document.querySelector('[data-testid=student-filter]')),
      (app) => clickInFilterLanded(app),
    ],
    [
      'on the "Supprimer" button, which opens its dialog',
      (d) => d.executeScript(() => document.querySelector('[data-testid=student-delete]')),
      async (app, ui) => {
        await app.waitUntil(
          async () => (await ui.dialogTexts()).some((t) => t.includes("Supprimer l'utilisateur ?")),
          60000,
          'the deletion prompt',
        )
        await ui.dialogButton('Annuler')
        await app.waitUntil(async () => (await ui.count('.q-dialog')) === 0, 60000, 'the prompt closed')
      },
    ],
  ])(
    'a line of French, then a click %s: all of them stored in order, run after run',
    async (_, target, after) => {
      const { ui, ids } = await pupilPage()
      busy = busyMachine(busyPerCore)
      for (let i = 0; i < runs; i++) {
        const editor = await emptyAssessment(app, ui, ids.Alice)
        const text = textOfRun(i)
        typeThenClick(text, await prepare(app, editor, await target(app.driver)))
        const stored = await storedAs(
          app,
          async () => plain((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [ids.Alice]))[0].evaluation),
          text,
        )
        expect(stored, `run ${i}`).toBe(text)
        await after(app, ui)
      }
    },
    caseTimeout,
  )

  test(
    'a line of French, then a click on another pupil of the side menu: all of them stored in order, run after run',
    async () => {
      const { ui, ids } = await pupilPage()
      busy = busyMachine(busyPerCore)
      const names = ['Alice', 'Bruno']
      for (let i = 0; i < runs; i++) {
        // Each run types into the pupil on screen and leaves for the other one.
        const [from, to] = i % 2 === 0 ? names : [...names].reverse()
        const editor = await emptyAssessment(app, ui, ids[from])
        const untouched = (await ui.sql('SELECT evaluation FROM student WHERE id = $1', [ids[to]]))[0].evaluation
        const text = textOfRun(i)
        typeThenClick(text, await prepare(app, editor, await sideMenuPupil(to)(app.driver)))
        const stored = await storedAs(
          app,
          async () => plain((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [ids[from]]))[0].evaluation),
          text,
        )
        expect(stored, `run ${i}`).toBe(text)
        await app.waitUntil(async () => (await ui.pupilName()) === to, 60000, `the page of ${to}`)
        // The other pupil's assessment got none of it.
        expect((await ui.sql('SELECT evaluation FROM student WHERE id = $1', [ids[to]]))[0].evaluation, `run ${i}`).toBe(untouched)
      }
    },
    caseTimeout,
  )

  test.each([
    ['closed', []],
    // A crashing window manager, or another program, destroys the X window.
    ['destroyed from outside', ['--destroy']],
  ])(
    'a line of French, then the window %s: all of them stored before it goes, run after run',
    async (_, how) => {
      const { ids } = await pupilPage()
      const folders = app.folders
      const database = join(folders.appConfig, 'data.sqlite')
      const stored = () =>
        plain(
          JSON.parse(
            execFileSync('sqlite3', ['-json', database, `SELECT evaluation FROM student WHERE id = '${ids.Alice}'`], {
              encoding: 'utf8',
            }) || '[{}]',
          )[0].evaluation,
        )
      for (let i = 0; i < closeRuns; i++) {
        if (i > 0) {
          app = await launch({ folders })
          await studentSteps(app).openPupil('Alice', 60000)
        }
        const run = studentSteps(app)
        const editor = await emptyAssessment(app, run, ids.Alice)
        const text = textOfRun(i)
        await prepare(app, editor, editor)
        busy = busyMachine(busyPerCore)
        typeFrench(text, 33)
        execFileSync(closeWindow, [...how, mainWindow()])
        // The program ends by itself once its window has gone; it is waited for
        // while its log moves.
        await waitWhileMoving(
          () => app.readLog().length,
          () => processesOf(folders.home, { program: true }).length === 0,
          'the program ended with its window',
        )
        busy.stop()
        busy = undefined
        report(`close run ${i}`, holds(app))
        await app.quit()
        app = undefined
        expect(stored(), `run ${i}`).toBe(text)
      }
      folders.remove()
    },
    caseTimeout,
  )
})

describe('the comment of a skill result typed with real keys on a busy machine', () => {
  let app
  let busy
  afterEach(async () => {
    busy?.stop()
    busy = undefined
    if (app) report(expect.getState().currentTestName, holds(app))
    await closeApp(app)
    app = undefined
  })

  test(
    'a line of French, then a click in the "Filtre" field: all of them stored in order, run after run',
    async () => {
      app = await launch()
      const ui = studentSteps(app)
      const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno'])
      const alice = pupils.find((p) => p.name === 'Alice').id
      await ui.openPupil('Alice')
      const { path } = await ui.firstSkillPath(alice)
      await ui.selectSkill(path)
      const skill = path.at(-1)
      const comment = async () =>
        JSON.parse((await ui.sql('SELECT data FROM student_skill WHERE student = $1 AND id = $2', [alice, skill]))[0].data ?? '{}')
          .comment ?? ''
      busy = busyMachine(busyPerCore)
      for (let i = 0; i < runs; i++) {
        const field = await app.waitForVisible('textarea[data-testid=result-comment]', 60000)
        await ui.type(field, '')
        await app.waitUntil(async () => (await comment()) === '')
        const text = textOfRun(i)
        const filter = await app.driver.executeScript(() => document.querySelector('[data-testid=student-filter]'))
        typeThenClick(text, await prepare(app, field, filter))
        expect(await storedAs(app, comment, text), `run ${i}`).toBe(text)
        await clickInFilterLanded(app)
      }
    },
    caseTimeout,
  )
})
