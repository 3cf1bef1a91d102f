// How long the print window takes to lay out a full booklet and print it to
// a PDF file, and how large the file is: with 40 photos against the same
// booklet without them, and the booklet without photos against a booklet
// with nothing to list, the three alternating. With --baseline, another
// build of the program (an earlier commit, say) runs the same booklets in
// the same run, alternated with this one.
//
//   node bench/print_booklet_bench.mjs [--runs 12] [--baseline /path/to/other/velmora] [--keep-pdf DIR]
//
// Runs the built program (build/velmora, or VELMORA_BINARY) under its own Xvfb
// unless DISPLAY is set, with fresh HOME and XDG folders, through
// WebKitWebDriver as the end-to-end scenarios do. The pupil is a "Petite
// Section" pupil with all 80 skills validated, each with a comment; every
// other result has a photo in the "photos" booklet (465 × 620, brought in
// through the program's picture import as a teacher's photo is). One run:
// the print page starts afresh (a reload), asks the main window for the
// booklet, lays it out, then prints it with the web view's print operation
// into a PDF file (VELMORA_PRINT_TO_FILE). Figures are taken in the page:
// "ready" from the reload to the booklet laid out with its fonts and
// pictures, "print" from the print call to the file written (its photos
// stored as JPEG included), "rewrite" the part of "print" the program took to
// rewrite the PDF file (its log says), "total" the ready and print together;
// and the file's size.
// With --keep-pdf, the last PDF file of each booklet is copied into DIR.
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { setup, teardown } from '../tests/e2e/lib/display.js'
import { binary, launchApp, makeFolders } from '../tests/e2e/lib/app.js'
import { writePhoto } from '../tests/e2e/lib/photos.js'
import { studentSteps } from '../tests/e2e/student-steps.js'
import { validateEverySkill } from './full_booklet.mjs'

const argument = (name) => {
  const at = process.argv.indexOf(name)
  return at > 0 ? process.argv[at + 1] : undefined
}
const runs = Number(argument('--runs') ?? 12)
const baseline = argument('--baseline')
const keepPdf = argument('--keep-pdf')
const anchor = argument('--anchor') ?? resolve('build-bench/bench/velmora_second_view')
const photoCount = 40

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1) }
}
const ms = (v) => `${v.toFixed(0).padStart(5)} ms`
const mb = (v) => `${(v / 1e6).toFixed(2).padStart(6)} MB`

// Whole year: all 80 lines, with or without the photos. July only: nothing
// to list (cover, legend, empty domains, assessment and signatures).
const contenders = {
  photos: { label: `80 skills, ${photoCount} of them with a photo`, startPeriod: 'Septembre', endPeriod: 'Août', lines: 80, photos: true },
  full: { label: '80 skills, each with a comment, no photo', startPeriod: 'Septembre', endPeriod: 'Août', lines: 80, photos: false },
  empty: { label: 'nothing listed', startPeriod: 'Juillet', endPeriod: 'Juillet', lines: 0, photos: false },
}
const names = Object.keys(contenders)

// One program with the pupil, the photos and the print window open, in
// `sessions` from its launch on so that it is ended whatever happens next.
const sessions = []
async function openSession(label, executable) {
  const folders = makeFolders()
  const pdf = join(folders.root, 'booklet.pdf')
  const app = await launchApp({ folders, env: { VELMORA_PRINT_TO_FILE: pdf }, executable })
  const session = { label, app, folders, pdf, figures: Object.fromEntries(names.map((n) => [n, []])) }
  sessions.push(session)
  const ui = studentSteps(app)
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  const alice = pupils[0]
  const skills = (await ui.sql('SELECT id, depth FROM student_skill WHERE student = $1 ORDER BY position', [alice.id])).filter(
    (r) => r.depth === 2,
  )
  if (skills.length !== 80) throw new Error(`expected 80 skills, found ${skills.length}`)
  await validateEverySkill(app, ui, alice.id, skills)

  // The photos, each imported as the picture field imports a teacher's file.
  const sources = join(folders.root, 'photos')
  const pictures = join(folders.appConfig, 'pictures')
  mkdirSync(sources, { recursive: true })
  mkdirSync(pictures, { recursive: true })
  const photos = []
  for (let i = 0; i < photoCount; i++) {
    const src = join(sources, `photo-${i}.ppm`)
    writePhoto(src, 465, 620, i)
    const name = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}.jpg`
    if ((await app.invoke('copy_picture', { src, dest: join(pictures, name), resize: true })) !== true)
      throw new Error(`photo ${i} not imported`)
    photos.push({ skill: skills[i * 2].id, picture: `pictures/${name}` })
  }
  session.jpegBytes = photos.reduce((sum, p) => sum + statSync(join(folders.appConfig, p.picture)).size, 0)
  const showPhotos = async (shown) => {
    for (const { skill, picture } of photos)
      await app.invoke('plugin:sql|execute', {
        db: ui.databaseKey(),
        query: "UPDATE student_skill SET data = json_set(data, '$.picture', $1) WHERE student = $2 AND id = $3",
        values: [shown ? picture : '', alice.id, skill],
      })
  }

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
  session.main = main
  // The whole settings object goes back each time, as the toolbar sends it.
  const base = JSON.parse(readFileSync(join(folders.appConfig, 'settings.json'), 'utf8'))

  let photosShown = false
  session.oneRun = async (name) => {
    const { startPeriod, endPeriod, lines } = contenders[name]
    if (contenders[name].photos !== photosShown) {
      photosShown = contenders[name].photos
      await showPhotos(photosShown)
    }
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
            () =>
              done({
                ready,
                print: performance.now() - start,
                lines: document.querySelectorAll('[data-testid=booklet-skill]').length,
                photos: [...document.querySelectorAll('[data-testid=booklet-picture]')].filter((img) => img.naturalWidth > 0).length,
              }),
            (error) => done({ error: String(error) }),
          )
        } else setTimeout(poll, 2)
      }
      poll()
    })
    if (timing.error) throw new Error(timing.error)
    if (timing.lines !== lines) throw new Error(`${name}: ${timing.lines} lines laid out, expected ${lines}`)
    const expectedPhotos = contenders[name].photos ? photoCount : 0
    if (timing.photos !== expectedPhotos) throw new Error(`${name}: ${timing.photos} photos shown, expected ${expectedPhotos}`)
    if (!existsSync(pdf) || statSync(pdf).size === 0) throw new Error('no PDF written')
    // The program logs how long the rewrite of the PDF file took, when it
    // changed it: the rest of "print" is the print engine's.
    const rewrites = [...app.readLog().matchAll(/stored \d+ of \d+ pictures .* in (\d+) ms/g)]
    const rewrite = rewrites.length > (session.rewrites ?? 0) ? Number(rewrites.at(-1)[1]) : 0
    session.rewrites = rewrites.length
    session.figures[name].push({ ...timing, rewrite, total: timing.ready + timing.print, size: statSync(pdf).size })
    if (keepPdf) {
      mkdirSync(keepPdf, { recursive: true })
      copyFileSync(pdf, join(keepPdf, `${sessions.indexOf(session) === 0 ? 'this' : 'baseline'}-${name}.pdf`))
    }
  }
  return session
}

// One opening of the print window: closes the open one, presses "Imprimer"
// in the main window, and takes from the new print page when it started, when
// the print data came and when the booklet was first laid out (the page's
// performance marks), all from the click, on the clock both windows share.
async function openRun(session) {
  const { app } = session
  await app.driver.close()
  await app.driver.switchTo().window(session.main)
  // Its label is free once it is gone: "Imprimer" before then is refused.
  await app.waitUntil(async () => (await app.driver.getAllWindowHandles()).length === 1, 30000, 'the print window closed')
  const before = await app.driver.getAllWindowHandles()
  const clicked = await app.driver.executeScript(() => {
    const textOf = (el) => {
      const copy = el.cloneNode(true)
      copy.querySelectorAll('.q-icon, .material-icons').forEach((icon) => icon.remove())
      return copy.textContent.trim()
    }
    const button = [...document.querySelectorAll('.q-page .q-btn, .student-view .q-btn')].find((b) => textOf(b) === 'Imprimer')
    const at = performance.timeOrigin + performance.now()
    button.click()
    return at
  })
  const handle = await app.waitUntil(
    async () => (await app.driver.getAllWindowHandles()).find((h) => !before.includes(h)),
    30000,
    'the print window',
  )
  await app.driver.switchTo().window(handle)
  await app.waitForElement('.print-app[data-ready=true]', 30000)
  const page = await app.driver.executeScript(() => {
    const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN
    const navigation = performance.getEntriesByType('navigation')[0]
    return {
      origin: performance.timeOrigin,
      loaded: navigation?.domInteractive ?? NaN,
      script: mark('print-script'),
      asked: mark('print-data-asked'),
      data: mark('print-data'),
      ready: mark('booklet-ready'),
    }
  })
  const start = page.origin - clicked
  session.opens.push({
    open: start + page.ready,
    window: start,
    page: page.loaded,
    script: page.script - page.loaded,
    listen: page.asked - page.script,
    answer: page.data - page.asked,
    layout: page.ready - page.data,
  })
}

// The anchor of an opening: a bare second web view opened in a process that
// shows one already (bench/second_view), one opening per run.
function anchorRun(anchor, opens) {
  const out = execFileSync(anchor, ['--runs', '1'], { encoding: 'utf8', timeout: 120000 })
  const found = /second view: ([\d.]+) ms/.exec(out)
  if (!found) throw new Error(`no figure from ${anchor}: ${out}`)
  opens.push(Number(found[1]))
}

function report(session) {
  const { figures, jpegBytes } = session
  console.log(`${session.label}, ${runs} runs each (min / median / max):`)
  for (const name of names) {
    console.log(`  ${contenders[name].label}`)
    for (const part of ['ready', 'print', 'rewrite', 'total']) {
      const s = stats(figures[name].map((f) => f[part]))
      console.log(`    ${part.padEnd(6)} ${ms(s.min)} / ${ms(s.median)} / ${ms(s.max)}`)
    }
    const s = stats(figures[name].map((f) => f.size))
    console.log(`    PDF    ${mb(s.min)} / ${mb(s.median)} / ${mb(s.max)}`)
  }
  const median = (name, part) => stats(figures[name].map((f) => f[part])).median
  console.log(`  the ${photoCount} photos as JPEG files: ${mb(jpegBytes)}`)
  console.log(`  photos / without photos, median print: ${(median('photos', 'print') / median('full', 'print')).toFixed(2)}`)
  console.log(`  photos / without photos, median total: ${(median('photos', 'total') / median('full', 'total')).toFixed(2)}`)
  console.log(`  full / nothing listed, median total: ${(median('full', 'total') / median('empty', 'total')).toFixed(2)}`)
  const bound = 2 * (jpegBytes + median('full', 'size'))
  const size = median('photos', 'size')
  console.log(
    `  PDF with photos: ${mb(size)}, target at most 2 × (JPEG files + PDF without photos) = ${mb(bound)}: ${size <= bound ? 'met' : 'NOT met'}` +
      ` (${(size / (jpegBytes + median('full', 'size'))).toFixed(2)} ×)`,
  )
}

await setup()
try {
  await openSession(`This build (${binary})`)
  if (baseline) await openSession(`Baseline (${resolve(baseline)})`, resolve(baseline))
  for (const session of sessions) for (const name of names) await session.oneRun(name) // warm-up
  for (const session of sessions) for (const name of names) session.figures[name].length = 0
  // Each run takes the three in another order, and the builds take turns.
  for (let i = 0; i < runs; i++)
    for (let j = 0; j < names.length; j++) {
      const order = (i + j) % 2 ? [...sessions].reverse() : sessions
      for (const session of order) await session.oneRun(names[(i + j) % names.length])
    }

  for (const session of sessions) report(session)
  if (sessions.length === 2) {
    const median = (session, name, part) => stats(session.figures[name].map((f) => f[part])).median
    const [ours, theirs] = sessions
    console.log('This build / baseline, medians:')
    for (const name of names)
      console.log(
        `  ${contenders[name].label}: print ${(median(ours, name, 'print') / median(theirs, name, 'print')).toFixed(2)},` +
          ` total ${(median(ours, name, 'total') / median(theirs, name, 'total')).toFixed(2)},` +
          ` PDF ${(median(ours, name, 'size') / median(theirs, name, 'size')).toFixed(2)}`,
      )
  }

  // Then the openings of the print window by "Imprimer", this build's,
  // alternating with the anchor's.
  const [ours] = sessions
  ours.opens = []
  const anchorOpens = []
  const withAnchor = existsSync(anchor)
  for (let i = 0; i <= runs; i++) {
    if (i === 1) ours.opens.length = anchorOpens.length = 0 // the first is a warm-up
    if (withAnchor && i % 2) anchorRun(anchor, anchorOpens)
    await openRun(ours)
    if (withAnchor && !(i % 2)) anchorRun(anchor, anchorOpens)
  }

  console.log(`"Imprimer" to the booklet laid out in the print window, ${runs} runs (min / median / max):`)
  for (const part of ['open', 'window', 'page', 'script', 'listen', 'answer', 'layout']) {
    const s = stats(ours.opens.map((o) => o[part]))
    console.log(`  ${part.padEnd(7)} ${ms(s.min)} / ${ms(s.median)} / ${ms(s.max)}`)
  }
  if (withAnchor) {
    const s = stats(anchorOpens)
    console.log(`  anchor, a bare second web view: ${ms(s.min)} / ${ms(s.median)} / ${ms(s.max)}`)
    console.log(`  opening / anchor, medians: ${(stats(ours.opens.map((o) => o.open)).median / s.median).toFixed(2)}`)
  } else console.log(`  (no anchor: build ${anchor} with -DVELMORA_BENCH=ON, or give --anchor)`)
} finally {
  for (const session of sessions) {
    await session.app.quit()
    session.folders.remove()
  }
  await teardown()
}
