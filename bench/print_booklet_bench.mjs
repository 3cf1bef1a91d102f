// How long the print window takes to lay out a full booklet and print it to
// a PDF file, against a booklet with nothing to list, alternating the two.
//
//   node bench/print_booklet_bench.mjs [--runs 12]
//
// Runs the built program (build/velmora, or VELMORA_BINARY) under its own Xvfb
// unless DISPLAY is set, with fresh HOME and XDG folders, through
// WebKitWebDriver as the end-to-end scenarios do. The pupil is a "Petite
// Section" pupil with all 80 skills validated, each with a comment. One run:
// the print page starts afresh (a reload), asks the main window for the
// booklet, lays it out, then prints it with the web view's print operation
// into a PDF file (VELMORA_PRINT_TO_FILE). Figures are taken in the page:
// "ready" from the reload to the booklet laid out with its fonts, "print"
// from the print call to the file written, "total" the two together.
import { existsSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { setup, teardown } from '../tests/e2e/lib/display.js'
import { launchApp, makeFolders } from '../tests/e2e/lib/app.js'
import { studentSteps } from '../tests/e2e/student-steps.js'
import { validateEverySkill } from './full_booklet.mjs'

const runsArg = process.argv.indexOf('--runs')
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 12

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1) }
}
const ms = (v) => `${v.toFixed(0).padStart(5)} ms`

await setup()
const folders = makeFolders()
const pdf = join(folders.root, 'booklet.pdf')
const app = await launchApp({ folders, env: { VELMORA_PRINT_TO_FILE: pdf } })
try {
  const ui = studentSteps(app)
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  const alice = pupils[0]
  const skills = (await ui.sql('SELECT id, depth FROM student_skill WHERE student = $1 ORDER BY position', [alice.id])).filter(
    (r) => r.depth === 2,
  )
  if (skills.length !== 80) throw new Error(`expected 80 skills, found ${skills.length}`)
  await validateEverySkill(app, ui, alice.id, skills)
  await ui.openPupil('Alice')
  const main = await app.driver.getWindowHandle()
  await ui.pageButton('Imprimer')
  const handle = await app.waitUntil(
    async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main),
    15000,
    'the print window',
  )
  await app.driver.switchTo().window(handle)
  await app.waitForElement('.print-app[data-ready=true]', 30000)

  // Whole year: all 80 lines. July only: nothing to list (cover, legend,
  // empty domains, assessment and signatures), the anchor.
  const contenders = {
    full: { startPeriod: 'Septembre', endPeriod: 'Août', lines: 80 },
    empty: { startPeriod: 'Juillet', endPeriod: 'Juillet', lines: 0 },
  }
  const figures = { full: [], empty: [] }
  const oneRun = async (name) => {
    const { startPeriod, endPeriod, lines } = contenders[name]
    // The main window stores the period; the reloaded page asks for it.
    await app.driver.executeAsyncScript(
      (settings, done) =>
        window.__VELMORA_INTERNALS__.invoke('plugin:event|emit', { event: 'save-settings', payload: settings }).then(
          () => done(true),
          () => done(false),
        ),
      { ...base, startPeriod, endPeriod },
    )
    await app.driver.executeScript(() => {
      window.__oldPage = true
      location.reload()
    })
    await app.waitUntil(() => app.driver.executeScript(() => !window.__oldPage), 15000, 'the page reloaded')
    const timing = await app.driver.executeAsyncScript((done) => {
      const poll = () => {
        if (document.querySelector('.print-app[data-ready=true]')) {
          const ready = performance.now()
          const start = performance.now()
          window.__VELMORA_INTERNALS__.invoke('plugin:webview|print', {}).then(
            () => done({ ready, print: performance.now() - start, lines: document.querySelectorAll('[data-testid=booklet-skill]').length }),
            (error) => done({ error: String(error) }),
          )
        } else setTimeout(poll, 2)
      }
      poll()
    })
    if (timing.error) throw new Error(timing.error)
    if (timing.lines !== lines) throw new Error(`${name}: ${timing.lines} lines laid out, expected ${lines}`)
    if (!existsSync(pdf) || statSync(pdf).size === 0) throw new Error('no PDF written')
    figures[name].push({ ...timing, total: timing.ready + timing.print })
  }

  // The whole settings object goes back each time, as the toolbar sends it.
  const base = JSON.parse(readFileSync(join(folders.appConfig, 'settings.json'), 'utf8'))
  for (const name of ['full', 'empty']) await oneRun(name) // warm-up
  figures.full.length = 0
  figures.empty.length = 0
  for (let i = 0; i < runs; i++) {
    await oneRun(i % 2 ? 'empty' : 'full')
    await oneRun(i % 2 ? 'full' : 'empty')
  }

  console.log(`Booklet laid out and printed to PDF, ${runs} runs each (min / median / max):`)
  for (const name of ['full', 'empty']) {
    const label = name === 'full' ? '80 skills, each with a comment' : 'nothing listed (anchor)'
    console.log(`  ${label}`)
    for (const part of ['ready', 'print', 'total']) {
      const s = stats(figures[name].map((f) => f[part]))
      console.log(`    ${part.padEnd(6)} ${ms(s.min)} / ${ms(s.median)} / ${ms(s.max)}`)
    }
  }
  const ratio = stats(figures.full.map((f) => f.total)).median / stats(figures.empty.map((f) => f.total)).median
  console.log(`  full / anchor, median total: ${ratio.toFixed(2)}`)
} finally {
  await app.quit()
  folders.remove()
  await teardown()
}
