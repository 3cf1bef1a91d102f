// Whole teacher operations timed in the real window, for each candidate
// painting path, alternating. See bench/README.md, "Teacher operations".
//
//   node bench/operations/run.mjs [--runs 10] [--paths never-cpu-cairo,always-gpu-cairo,...]
//                                 [--only probe,operations,startup] [--pupils 25] [--build DIR]
//
// One run of a path is one start of the program (build/velmora, through
// WebKitWebDriver as the end-to-end scenarios drive it) on fresh folders. The
// probe runs first: the bridge round trip (40 INSERTs through plug-in:sql, one
// after another) with the page still and with a Quasar spinner turning, and the
// animation frame interval meanwhile. Then the operations, each from the input
// (the click dispatched by the page, or the last key sent by xdotool) to the
// animation frame after the one that shows the outcome, read against the same
// wall clock in the page and here. Then, on the same display, one first and
// one later start of the program and of the bare window painted the same way
// (bench/startup's measures), with their process trees' PSS.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { parseArgs } from 'node:util'
import { binary, launchApp, makeFolders } from '../../tests/e2e/lib/app.js'
import { startSite } from '../../tests/e2e/lib/site.js'
import { schoolYearLabel } from '../../tests/e2e/classroom-steps.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'
import { startDisplay } from '../display.mjs'
import { validateEverySkill } from '../full_booklet.mjs'
import { makeClassroomFixture } from '../startup/fixture.mjs'
import { pairFigures, startupMeasures } from '../startup/measures.mjs'

const allPaths = [
  'never-cpu-cairo',
  'never-cpu-gl',
  'never-gpu-cairo',
  'never-gpu-gl',
  'always-cpu-cairo',
  'always-cpu-gl',
  'always-gpu-cairo',
  'always-gpu-gl',
]
const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    paths: { type: 'string', default: allPaths.join(',') },
    only: { type: 'string', default: 'probe,operations,startup' },
    pupils: { type: 'string', default: '25' },
    // The bench programs: the start-up anchor, the screen timer, the photo maker.
    build: { type: 'string', default: resolve(import.meta.dirname, '../../build') },
    // A path whose probe answers this much slower with the spinner than without
    // runs the short set of operations (see operations()): its answers wait for
    // frames, and one list of pupils would take minutes.
    'skip-ratio': { type: 'string', default: '4' },
  },
})
const runs = Number(options.runs)
const paths = options.paths.split(',')
const parts = new Set(options.only.split(','))
const listSize = Number(options.pupils)
const skipRatio = Number(options['skip-ratio'])
const listNames = Array.from({ length: listSize }, (_, i) => `Élève ${String(i + 1).padStart(2, '0')}`)
// The start-up measures need the bench programs: checked before anything runs.
const startup = parts.has('startup') ? startupMeasures({ build: options.build, velmora: binary }) : null
const photoMaker = join(options.build, 'bench/velmora_picture_bench')
if (parts.has('operations') && !existsSync(photoMaker)) throw new Error(`No ${photoMaker}: build with -DVELMORA_BENCH=ON first`)

// ---------------------------------------------------------------- page side
// Installed in the page once per run: `__bench.after(check, t0)` resolves, once
// `check()` holds, with the wall time (ms since the epoch) of the second
// animation frame after it held, i.e. once the frame showing it was painted;
// with null if it does not hold within `timeout` ms.
const pageKit = `
  window.__bench = {
    now: () => performance.timeOrigin + performance.now(),
    after(check, timeout = 60000) {
      return new Promise((resolve) => {
        let done = false
        setTimeout(() => {
          if (done) return
          done = true
          observer.disconnect()
          resolve(null)
        }, timeout)
        const finish = () => {
          if (done || !check()) return
          done = true
          observer.disconnect()
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.__bench.now())))
        }
        const observer = new MutationObserver(finish)
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
        // What no mutation tells (a picture decoded) is looked at every 5 ms,
        // on a timer: a chain of animation frames would itself keep the page
        // painting frames while the operation runs.
        const tick = () => { if (!done) { finish(); setTimeout(tick, 5) } }
        tick()
      })
    },
  }`

// Runs `act` (page code that starts the operation) and waits for `check` (page
// code, an expression); answers the time from just before `act` to the frame.
// With a list of checks, answers the time to each.
async function timed(app, act, check, ...args) {
  const checks = Array.isArray(check) ? check : [check]
  const times = await app.run(
    `const t0 = window.__bench.now()
     const shown = [${checks.map((c) => `window.__bench.after(() => (${c}))`).join(', ')}]
     ;(${act})(...args)
     const ends = await Promise.all(shown)
     if (ends.includes(null)) throw new Error('the outcome did not show within a minute')
     return ends.map((end) => end - t0)`,
    ...args,
  )
  return Array.isArray(check) ? times : times[0]
}

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim()

// The program's main window: the largest visible one on this display.
function mainWindow() {
  const area = (id) => {
    const m = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', id))
    return m ? Number(m[1]) * Number(m[2]) : 0
  }
  return visibleWindows().sort((a, b) => area(b) - area(a))[0]
}

// ---------------------------------------------------------------- probe
async function probe(app) {
  return app.run(
    `
    const invoke = window.__VELMORA_INTERNALS__.invoke
    const db = await invoke('plugin:sql|load', { db: 'sqlite:' + args[0] })
    await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS t (a INTEGER, b TEXT)', values: [] })
    const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[s.length >> 1] }
    const inserts = async () => {
      const times = []
      for (let i = 0; i < 40; i++) {
        const start = performance.now()
        await invoke('plugin:sql|execute', { db, query: 'INSERT INTO t VALUES (?1, ?2)', values: [i, 'x'] })
        times.push(performance.now() - start)
      }
      return median(times)
    }
    const frames = () => new Promise((resolve) => {
      const at = []
      const step = (t) => { at.push(t); if (at.length < 31) requestAnimationFrame(step); else resolve(median(at.slice(1).map((t, i) => t - at[i]))) }
      requestAnimationFrame(step)
    })
    const still = await inserts()
    // A Quasar spinner (q-spinner-mat, 24 px) as a button shows while it loads.
    const host = document.createElement('div')
    host.style.cssText = 'position:fixed;left:20px;top:400px;z-index:9999;color:#1976d2'
    host.innerHTML = '<svg class="q-spinner q-spinner-mat" width="24" height="24" viewBox="25 25 50 50"><circle class="path" cx="50" cy="50" r="20" fill="none" stroke="currentColor" stroke-width="5" stroke-miterlimit="10"></circle></svg>'
    document.body.appendChild(host)
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    const spinning = await inserts()
    const frame = await frames()
    host.remove()
    await invoke('plugin:sql|close', { db })
    return { still, spinning, frame }
  `,
    `${app.folders.home}/probe.sqlite`,
  )
}

// ---------------------------------------------------------------- operations
// `full` false (a path whose bridge answers wait for frames): the classroom,
// one pupil, that pupil's page, the typing, the comment, the photo and the
// booklet only; a list of pupils would take minutes there.
async function operations(app, out, { full, photo, pdf }) {
  const ui = studentSteps(app)
  const d = app.driver
  const dialogGone = `document.querySelectorAll('.q-dialog').length === 0`
  const button = (label, scope) => ui.findByText('.q-btn', label, scope)
  const clickIt = `(el) => el.click()`

  // Classroom created from the wizard, "Créer" to the classroom page.
  await ui.waitForDialog('Créer une classe')
  await ui.type(await app.waitForVisible('.q-dialog textarea'), 'Petite Section A')
  await ui.button('Suivant')
  await ui.choose('Année scolaire', schoolYearLabel(0))
  await ui.button('Suivant')
  await ui.choose('Modèle des compétences', 'Petite Section')
  await app.waitUntil(
    () => d.executeScript(() => document.querySelectorAll('.q-dialog .q-tree .q-tree__node-header').length > 1),
    15000,
    'the preview of the model',
  )
  out.create.push(
    await timed(
      app,
      clickIt,
      `/^\\/[0-9a-f-]{36}$/.test(location.pathname) && ${dialogGone} &&
      [...document.querySelectorAll('.q-btn')].some((b) => b.textContent.includes("Ajouter un élève"))`,
      await button('Créer', '.q-dialog'),
    ),
  )
  const classroomId = (await app.path()).slice(1)
  const rowsOf = async (n) => {
    const count = (await ui.sql('SELECT COUNT(*) AS n FROM classroom_skill WHERE classroom = $1', [classroomId]))[0].n
    await app.waitUntil(
      async () =>
        (
          await ui.sql(
            'SELECT COUNT(*) AS n FROM student_skill JOIN student ON student.id = student_skill.student WHERE student.classroom = $1',
            [classroomId],
          )
        )[0].n ===
        count * n,
      120000,
      'every pupil tree copied',
    )
  }

  // One pupil: "Créer" of "Ajouter un élève" to the pupil in the side menu.
  await ui.pageButton('Ajouter un élève')
  await ui.waitForDialog('Ajouter un élève')
  await ui.type(await app.waitForVisible('.q-dialog textarea'), 'Zoé')
  // Shown once in the side menu: the dialog closes in the same update and
  // fades out over 0.3 s, which the second time counts too.
  const zoeShown = `[...document.querySelectorAll('.q-drawer .q-item')].some((i) => i.textContent.includes('Zoé'))`
  const [pupil, pupilFaded] = await timed(app, clickIt, [zoeShown, `${dialogGone} && ${zoeShown}`], await button('Créer', '.q-dialog'))
  out.pupil.push(pupil)
  out.pupilFaded.push(pupilFaded)
  await rowsOf(1)
  const zoe = (await ui.sql('SELECT id FROM student WHERE name = $1', ['Zoé']))[0].id
  const { path: skillPath, rows: tree } = await ui.firstSkillPath(zoe)
  const skills = tree.filter((r) => r.depth === 2)
  const title = (id) => tree.find((r) => r.id === id).title

  // A list of pupils: "Créer" of "Ajouter une liste d'élève" to the last one in the side menu.
  const names = full ? listNames : ['Zoé']
  if (full) {
    await ui.pageButton("Ajouter une liste d'élève")
    await ui.waitForDialog('Ajouter des élèves')
    await ui.typeLines(await app.waitForVisible('.q-dialog textarea'), listNames)
    out.list.push(
      await timed(
        app,
        clickIt,
        `document.querySelectorAll('.q-drawer .q-item').length === ${listSize + 1}`,
        await button('Créer', '.q-dialog'),
      ),
    )
    await rowsOf(listSize + 1)

    // A group validation: one skill validated in "Avril" for the list's pupils
    // (Zoé left out), "Valider" to the notice that says it is done.
    await ui.pageButton('Valider une compétence de groupe')
    await ui.waitForDialog('Valider une compétence')
    const label = () =>
      d.executeScript(() =>
        document
          .querySelector('[data-testid=group-selection-toggle]')
          ?.textContent.replace(/^verified/, '')
          .trim(),
      )
    await app.waitUntil(async () => (await label()) === `${listSize + 1} élèves sélectionnés`, 10000, 'every pupil selected')
    await ui.press(await app.waitForVisible('[data-testid=group-selection-toggle]'))
    await ui.press(await ui.findByText('.q-checkbox', 'Zoé', '[data-testid=students-select-form]'))
    await app.waitUntil(async () => (await label()) === `${listSize} élèves sélectionnés`, 10000, 'the list selected')
    await ui.chooseOption('[data-testid=group-domain]', title(skillPath[0]))
    await ui.chooseOption('[data-testid=group-main-skill]', title(skillPath[1]))
    await ui.chooseOption('[data-testid=group-skill]', title(skillPath[2]))
    await ui.chooseOption('.q-dialog [data-testid=result-month]', 'Avril')
    const submit = await app.waitForVisible('[data-testid=group-submit]')
    await app.waitUntil(() => submit.isEnabled(), 10000, '"Valider" enabled')
    const notice = `La compétence a été validée pour ${listSize} élèves.`
    out.group.push(
      await timed(
        app,
        clickIt,
        `[...document.querySelectorAll('.q-notification')].some((n) => n.textContent.includes(${JSON.stringify(notice)}))`,
        submit,
      ),
    )
    const validated = await ui.sql(
      `SELECT COUNT(*) AS n FROM student_skill JOIN student ON student.id = student_skill.student
       WHERE student.classroom = $1 AND student_skill.id = $2 AND json_extract(student_skill.data, '$.valid') = 1`,
      [classroomId, skillPath[2]],
    )
    if (validated[0].n !== listSize) throw new Error(`group validation: ${validated[0].n} pupils validated, expected ${listSize}`)
  }

  // The pupil whose page is worked on last gets all 80 skills validated, each
  // with a comment, before any page shows it: its booklet is the full one.
  const worked = full ? names[5] : 'Zoé'
  const pupilId = (await ui.sql('SELECT id FROM student WHERE name = $1', [worked]))[0].id
  await validateEverySkill(app, ui, pupilId, skills)

  // A pupil page from the classroom, then switches between pupils.
  const nameShown = (name) =>
    `(() => { const el = document.querySelector('[data-testid=student-name]'); return el && [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim() === ${JSON.stringify(name)} && document.querySelectorAll('[data-testid=student-tree] .q-tree__node').length > 3 })()`
  const item = (name) => ui.findByText('.q-drawer .q-item .q-item__section--main', name)
  out.open.push(await timed(app, clickIt, nameShown(names[0]), await item(names[0])))
  for (const name of names.slice(1, 6)) out.switch.push(await timed(app, clickIt, nameShown(name), await item(name)))

  await typing(app, ui, out, pupilId)
  await comment(app, ui, out, pupilId, skillPath)
  await picture(app, ui, out, pupilId, skillPath[2], photo)
  await booklet(app, ui, out, pdf, skills.length)
}

// Typing into the pupil's "Bilan" editor with real keys: 30 characters at 30
// keys per second, then at once a click in the "Filtre" field.
async function typing(app, ui, out, pupilId) {
  const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
  const where = await app.driver.executeScript((e) => {
    e.scrollIntoView({ block: 'center' })
    e.focus()
    const f = document.querySelector('[data-testid=student-filter]').getBoundingClientRect()
    return { x: Math.round(f.left + 20), y: Math.round(f.top + f.height / 2), top: window.screenY, left: window.screenX }
  }, editor)
  const text = 'abcdefghij klmnopqrst uvwxyz 1'.slice(0, 30)
  await app.run(`window.__typed = window.__bench.after(() => args[0].textContent.includes(args[1]), 20000)`, editor, text)
  xdotool('windowfocus', '--sync', mainWindow())
  const start = Date.now()
  let last = 0
  for (let i = 0; i < text.length; i++) {
    const due = start + Math.round((i * 1000) / 30)
    while (Date.now() < due) await new Promise((r) => setTimeout(r, 1))
    xdotool('type', text[i])
    last = performance.timeOrigin + performance.now()
  }
  // The field loses focus at once: a click elsewhere on the page.
  xdotool('mousemove', String(where.left + where.x), String(where.top + where.y), 'click', '1')
  // When the end of the text went elsewhere, it is never painted in the editor.
  const painted = await app.run(`return await window.__typed`)
  if (painted !== null) out.typed.push(painted - last)
  let stored = null
  await app
    .waitUntil(
      async () => {
        stored = (await ui.sql('SELECT evaluation FROM student WHERE id = $1', [pupilId]))[0].evaluation ?? ''
        return stored
          .replace(/<[^>]*>/g, '')
          .replace(/&nbsp;/g, ' ')
          .includes(text)
      },
      20000,
      'the typed text stored',
    )
    .catch(() => {})
  out.lost.push(
    stored
      .replace(/<[^>]*>/g, '')
      .replace(/&nbsp;/g, ' ')
      .includes(text)
      ? 0
      : 1,
  )
  // Keys that came after the click went into "Filtre", which then hides the
  // tree's nodes: it is emptied with its own clear button.
  const filter = () =>
    app.driver.executeScript(() => {
      const field = document.querySelector('[data-testid=student-filter]')
      return (field.matches('input') ? field : field.querySelector('input')).value
    })
  if ((await filter()) !== '') {
    await app.driver.executeScript(() => document.querySelector('[data-testid=student-filter-clear]').click())
    await app.waitUntil(async () => (await filter()) === '', 10000, 'the filter emptied')
  }
}

// A result's comment saved: the skill's card opened from the tree, then a
// whole comment put in its "Commentaire" field in one input event (as a paste
// does). The card writes every change at once and shows no mark of its own
// when the write is done, so the outcome is the row holding the comment: from
// the input to the frame after the first read that finds it, a read sent
// behind the write on the same connection.
async function comment(app, ui, out, pupilId, path) {
  await ui.selectSkill(path)
  const field = await app.waitForVisible('[data-testid=skill-form-card] textarea[data-testid=result-comment]')
  const text = 'Enchaîne les gestes sans aide ; à revoir en mai.'
  out.comment.push(
    await app.run(
      `const [field, text, db, student, skill] = args
       const invoke = window.__VELMORA_INTERNALS__.invoke
       const t0 = window.__bench.now()
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, text)
       field.dispatchEvent(new Event('input', { bubbles: true }))
       for (const deadline = t0 + 60000; ; ) {
         if (window.__bench.now() > deadline) throw new Error('the comment was not stored within a minute')
         const rows = await invoke('plugin:sql|select', { db, query: 'SELECT data FROM student_skill WHERE student = $1 AND id = $2', values: [student, skill] })
         if (JSON.parse(rows[0].data).comment === text) break
       }
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
       return window.__bench.now() - t0`,
      field,
      text,
      ui.databaseKey(),
      pupilId,
      path.at(-1),
    ),
  )
  if ((await ui.result(pupilId, path.at(-1))).comment !== text) throw new Error('the comment was not stored')
}

// A 12-megapixel photo imported into the same result's picture through the
// native file chooser: from the Return that takes the path to the frame after
// the one showing the picture loaded.
async function picture(app, ui, out, pupilId, skillId, photo) {
  const card = '[data-testid=skill-form-card]'
  await app.run(
    `window.__picture = window.__bench.after(() => {
       const img = document.querySelector('${card} [data-testid=picture-image]')
       return img && img.complete && img.naturalWidth > 0
     }, 60000)`,
  )
  const before = new Set(visibleWindows())
  await app.driver.executeScript((e) => e.click(), await app.waitForElement(`${card} [data-testid=picture-import]`))
  const chooser = await app.waitUntil(() => visibleWindows().find((id) => !before.has(id)), 15000, 'the file chooser')
  xdotool('windowfocus', '--sync', chooser)
  xdotool('key', 'ctrl+l')
  xdotool('type', photo)
  // Once the folder is known the location field may offer to complete the
  // name, and a Return then only takes the completion: pressed again, as a
  // person would, until the chooser has gone; the time runs from the last.
  let chosen = 0
  for (let attempt = 0; ; attempt++) {
    xdotool('key', 'Return')
    chosen = performance.timeOrigin + performance.now()
    const gone = await app
      .waitUntil(() => !visibleWindows().includes(chooser), 2000, 'the chooser closed')
      .then(
        () => true,
        () => false,
      )
    if (gone) break
    if (attempt === 3) throw new Error('the file chooser did not take the path')
  }
  const shown = await app.run('return await window.__picture')
  if (shown === null) throw new Error('the imported picture did not show within a minute')
  out.photo.push(shown - chosen)
  const reference = await app.waitUntil(async () => (await ui.result(pupilId, skillId))?.picture, 10000, 'the stored reference')
  if (!/^pictures\/[0-9a-f-]{36}\.jpg$/.test(reference)) throw new Error(`unexpected picture reference ${reference}`)
}

// The booklet printed to a PDF file: "Imprimer" on the pupil page to the print
// window's booklet laid out (its fonts in, its pictures loaded), then its own
// "Imprimer" to the print done, the file written.
async function booklet(app, ui, out, pdf, skillCount) {
  const d = app.driver
  const main = await d.getWindowHandle()
  rmSync(pdf, { force: true })
  const pressed = await app.run(
    'const t0 = window.__bench.now(); args[0].click(); return t0',
    await ui.findByText('.q-btn', 'Imprimer', '.q-page, .student-view'),
  )
  const handle = await app.waitUntil(async () => (await d.getAllWindowHandles()).find((h) => h !== main), 30000, 'the print window')
  await d.switchTo().window(handle)
  try {
    // The print page is reached once it runs: if its booklet is laid out by
    // then, the time counts to the frame after this arrival (an upper bound).
    await app.waitUntil(() => d.executeScript(() => document.querySelector('.print-app') !== null), 30000, 'the print page')
    await app.run(pageKit)
    const ready = await app.run(`return await window.__bench.after(() => document.querySelector('.print-app[data-ready=true]') !== null)`)
    if (ready === null) throw new Error('the booklet was not laid out within a minute')
    const lines = await d.executeScript(() => document.querySelectorAll('[data-testid=booklet-skill]').length)
    if (lines !== skillCount) throw new Error(`${lines} lines in the booklet, expected ${skillCount}`)
    out.booklet.push(ready - pressed)
    out.print.push(
      await app.run(
        `const button = document.querySelector('[data-testid=print-button]')
         let started = false
         const t0 = window.__bench.now()
         const done = window.__bench.after(() => {
           const text = button.textContent.trim()
           if (text !== 'Imprimer') started = true
           return started && text === 'Imprimer'
         })
         button.click()
         const end = await done
         if (end === null) throw new Error('the print did not end within a minute')
         return end - t0`,
      ),
    )
    if (!existsSync(pdf) || statSync(pdf).size === 0) throw new Error('no PDF written')
    const pages = Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))?.[1] ?? 0)
    if (pages < 3) throw new Error(`the PDF has ${pages} pages`)
    out.pages.push(pages)
  } finally {
    await d.close()
    await d.switchTo().window(main)
  }
}

// A window closing during the search makes xdotool complain on its error
// output; the next look sees the windows as they are.
function visibleWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', '.'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .split('\n')
      .filter(Boolean)
  } catch {
    return []
  }
}

// ---------------------------------------------------------------- figures
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1), n: sorted.length }
}
const cell = (values, digits = 0) => {
  if (!values.length) return '—'
  const s = stats(values)
  return `${s.median.toFixed(digits)} (${s.min.toFixed(digits)}–${s.max.toFixed(digits)})`
}

// The rows of the closing table: label, figure, digits. A figure of the form
// "a/b" is the ratio of the medians of two others.
const rows = [
  ['bridge round trip, page still (ms)', 'still', 1],
  ['bridge round trip, spinner turning (ms)', 'spinning', 1],
  ['spinning / still (per run)', 'ratio', 2],
  ['frame interval, spinner turning (ms)', 'frame', 0],
  ['classroom from the wizard (ms)', 'create', 0],
  ['one pupil, 112-node classroom (ms)', 'pupil', 0],
  ['the same, until its dialog has faded out (ms)', 'pupilFaded', 0],
  [`list of ${listSize} pupils (ms)`, 'list', 0],
  [`group validation, ${listSize} pupils (ms)`, 'group', 0],
  ['pupil page from the classroom (ms)', 'open', 0],
  ['pupil switch (ms)', 'switch', 0],
  ['30 keys: last one painted after the last key (ms)', 'typed', 0],
  ['text lost on blur (runs)', 'lost', 0],
  ["result's comment stored and painted (ms)", 'comment', 0],
  ['12 MP photo: chosen to shown (ms)', 'photo', 0],
  ['booklet: "Imprimer" to laid out (ms)', 'booklet', 0],
  ['booklet: printed to PDF (ms)', 'print', 0],
  ['booklet: pages of the PDF', 'pages', 0],
  ['first start: wizard painted (ms)', 'first.painted', 0],
  ['first start: bare window painted (ms)', 'first.bare', 0],
  ['first start / bare window (per pair)', 'first.ratio', 2],
  ['first start: PSS (MiB)', 'first.pss', 1],
  ['first start: PSS / bare window', 'first.pss/first.barePss', 2],
  ['later start: classroom painted (ms)', 'later.painted', 0],
  ['later start: bare window painted (ms)', 'later.bare', 0],
  ['later start / bare window (per pair)', 'later.ratio', 2],
  ['later start: PSS (MiB)', 'later.pss', 1],
  ['later start: PSS / bare window', 'later.pss/later.barePss', 2],
]
const figure = (f, key) => key.split('.').reduce((o, k) => o?.[k], f) ?? []
function tableCell(f, key, digits) {
  if (key === 'lost') return f.lost.length ? `${f.lost.reduce((a, b) => a + b, 0)} of ${f.lost.length}` : '—'
  if (key.includes('/')) {
    const [a, b] = key.split('/').map((k) => figure(f, k))
    return a.length && b.length ? (stats(a).median / stats(b).median).toFixed(digits) : '—'
  }
  return cell(figure(f, key), digits)
}

// ---------------------------------------------------------------- main
const xvfb = process.env.DISPLAY ? null : await startDisplay()
const scratch = mkdtempSync(join(tmpdir(), 'velmora-operations-'))
let fixture
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    fixture?.folders.remove()
    rmSync(scratch, { recursive: true, force: true })
    xvfb?.kill()
    process.exit(130)
  })
const figures = Object.fromEntries(
  paths.map((p) => [
    p,
    {
      still: [],
      spinning: [],
      ratio: [],
      frame: [],
      create: [],
      pupil: [],
      pupilFaded: [],
      list: [],
      group: [],
      open: [],
      switch: [],
      typed: [],
      lost: [],
      comment: [],
      photo: [],
      booklet: [],
      print: [],
      pages: [],
      first: pairFigures(),
      later: pairFigures(),
    },
  ]),
)
const began = Date.now()
const site = parts.has('startup') ? await startSite({ '/changelog': '' }) : null
try {
  // The photo, made once: 4000 × 3000, quality 92, 4:2:0, EXIF orientation 6.
  const photo = join(scratch, 'IMG_0421.jpg')
  if (parts.has('operations')) execFileSync(photoMaker, ['--make-photo', photo])
  if (startup) {
    process.stderr.write('making the classroom of 30 pupils for the later starts…\n')
    fixture = await makeClassroomFixture()
    // One start of each, not counted, to warm the file cache.
    const warm = pairFigures()
    await startup.pair('first', site, fixture, warm)
  }
  for (let r = 0; r < runs; r++) {
    // Alternating: the order of the paths turns round from one run to the next.
    const order = r % 2 === 0 ? paths : [...paths].reverse()
    for (const path of order) {
      const f = figures[path]
      if (parts.has('probe') || parts.has('operations')) {
        const folders = makeFolders()
        const pdf = join(folders.root, 'booklet.pdf')
        let app
        try {
          // A start that fails is one failed run: the others go on.
          app = await launchApp({ folders, env: { VELMORA_RENDER_PATH: path, VELMORA_PRINT_TO_FILE: pdf } })
          await app.driver.manage().setTimeouts({ script: 600000 })
          await app.waitForText('Créer une classe', { timeout: 60000 })
          await app.run(pageKit)
          if (parts.has('probe')) {
            const p = await probe(app)
            f.still.push(p.still)
            f.spinning.push(p.spinning)
            f.ratio.push(p.spinning / p.still)
            f.frame.push(p.frame)
          }
          if (parts.has('operations')) await operations(app, f, { full: !(f.ratio.length && f.ratio.at(-1) > skipRatio), photo, pdf })
        } catch (error) {
          process.stderr.write(`run ${r + 1} ${path} failed: ${error.message.split('\n')[0]}\n`)
        } finally {
          await app?.quit()
          folders.remove()
        }
      }
      if (startup) {
        // Velmora first in the even runs, the bare window in the odd ones.
        try {
          for (const kind of ['first', 'later'])
            await startup.pair(kind, site, fixture, f[kind], { env: { VELMORA_RENDER_PATH: path }, velmoraFirst: r % 2 === 0 })
        } catch (error) {
          process.stderr.write(`run ${r + 1} ${path}: start-up failed: ${error.message.split('\n')[0]}\n`)
        }
      }
      const last = (k) => (figure(f, k).length ? figure(f, k).at(-1).toFixed(0) : '-')
      process.stderr.write(
        `run ${r + 1} ${path}: bridge ${last('still')}/${last('spinning')} ms, frame ${last('frame')}, ` +
          `create ${last('create')}, pupil ${last('pupil')}, list ${last('list')}, group ${last('group')}, ` +
          `open ${last('open')}, typed ${last('typed')}, comment ${last('comment')}, photo ${last('photo')}, ` +
          `booklet ${last('booklet')}+${last('print')}, first ${last('first.painted')}/${last('first.bare')}, ` +
          `later ${last('later.painted')}/${last('later.bare')} ms (${((Date.now() - began) / 60000).toFixed(1)} min)\n`,
      )
    }
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim()
  console.log(`\n${runs} runs of each path, alternating; medians (min–max); ${((Date.now() - began) / 60000).toFixed(0)} min; ${load}\n`)
  console.log(`| figure | ${paths.join(' | ')} |`)
  console.log(`|---|${paths.map(() => '---').join('|')}|`)
  for (const [label, key, digits] of rows) {
    const cells = paths.map((path) => tableCell(figures[path], key, digits))
    if (cells.every((c) => c === '—')) continue
    console.log(`| ${label} | ${cells.join(' | ')} |`)
  }
} finally {
  fixture?.folders.remove()
  rmSync(scratch, { recursive: true, force: true })
  await site?.close()
  xvfb?.kill()
}
