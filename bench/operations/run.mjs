// Whole teacher operations timed in the real window, for each candidate
// painting path, alternating. See bench/README.md, "Teacher operations".
//
//   node bench/operations/run.mjs [--runs 10] [--paths never-cpu-cairo,always-gpu-cairo,...]
//                                 [--only probe,operations] [--pupils 25]
//
// One run of a path is one start of the program (build/velmora, through
// WebKitWebDriver as the end-to-end scenarios drive it) on fresh folders. The
// probe runs first: the bridge round trip (40 INSERTs through plug-in:sql, one
// after another) with the page still and with a Quasar spinner turning, and the
// animation frame interval meanwhile. Then the operations, each from the input
// (the click dispatched by the page, or the last key sent by xdotool) to the
// animation frame after the one that shows the outcome, read against the same
// wall clock in the page and here.
import { execFileSync } from 'node:child_process'
import { parseArgs } from 'node:util'
import { launchApp } from '../../tests/e2e/lib/app.js'
import { schoolYearLabel } from '../../tests/e2e/classroom-steps.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'
import { startDisplay } from '../display.mjs'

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
    only: { type: 'string', default: 'probe,operations' },
    pupils: { type: 'string', default: '25' },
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
        const tick = () => { if (!done) { finish(); requestAnimationFrame(tick) } }
        tick()
      })
    },
  }`

// Runs `act` (page code that starts the operation) and waits for `check` (page
// code, an expression); answers the time from just before `act` to the frame.
async function timed(app, act, check, ...args) {
  return app.run(
    `const t0 = window.__bench.now()
     const shown = window.__bench.after(() => (${check}))
     ;(${act})(...args)
     const end = await shown
     if (end === null) throw new Error('the outcome did not show within a minute')
     return end - t0`,
    ...args,
  )
}

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim()

// The program's main window: the largest visible one on this display.
function mainWindow() {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--class', '.'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
    .split('\n')
    .filter(Boolean)
  const area = (id) => {
    const m = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', id))
    return m ? Number(m[1]) * Number(m[2]) : 0
  }
  return ids.sort((a, b) => area(b) - area(a))[0]
}

// ---------------------------------------------------------------- probe
async function probe(app) {
  return app.run(`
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
  `, `${app.folders.home}/probe.sqlite`)
}

// ---------------------------------------------------------------- operations
// `full` false (a path whose bridge answers wait for frames): the classroom,
// one pupil, that pupil's page and the typing only; a list of pupils would take
// minutes there.
async function operations(app, out, full = true) {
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
    await timed(app, clickIt, `/^\\/[0-9a-f-]{36}$/.test(location.pathname) && ${dialogGone} &&
      [...document.querySelectorAll('.q-btn')].some((b) => b.textContent.includes("Ajouter un élève"))`,
    await button('Créer', '.q-dialog')),
  )
  const classroomId = (await app.path()).slice(1)
  const rowsOf = async (n) => {
    const count = (await ui.sql('SELECT COUNT(*) AS n FROM classroom_skill WHERE classroom = $1', [classroomId]))[0].n
    await app.waitUntil(
      async () =>
        (await ui.sql('SELECT COUNT(*) AS n FROM student_skill JOIN student ON student.id = student_skill.student WHERE student.classroom = $1', [classroomId]))[0].n === count * n,
      120000,
      'every pupil tree copied',
    )
  }

  // One pupil: "Créer" of "Ajouter un élève" to the pupil in the side menu.
  await ui.pageButton('Ajouter un élève')
  await ui.waitForDialog('Ajouter un élève')
  await ui.type(await app.waitForVisible('.q-dialog textarea'), 'Zoé')
  out.pupil.push(
    await timed(app, clickIt, `${dialogGone} && [...document.querySelectorAll('.q-drawer .q-item')].some((i) => i.textContent.includes('Zoé'))`,
    await button('Créer', '.q-dialog')),
  )
  await rowsOf(1)

  // A list of pupils: "Créer" of "Ajouter une liste d'élève" to the last one in the side menu.
  const names = full ? listNames : ['Zoé']
  if (full) {
    await ui.pageButton("Ajouter une liste d'élève")
    await ui.waitForDialog('Ajouter des élèves')
    await ui.typeLines(await app.waitForVisible('.q-dialog textarea'), listNames)
    out.list.push(
      await timed(app, clickIt, `${dialogGone} && document.querySelectorAll('.q-drawer .q-item').length === ${listSize + 1}`,
      await button('Créer', '.q-dialog')),
    )
    await rowsOf(listSize + 1)
  }

  // A pupil page from the classroom, then switches between pupils.
  const nameShown = (name) => `(() => { const el = document.querySelector('[data-testid=student-name]'); return el && [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim() === ${JSON.stringify(name)} && document.querySelectorAll('[data-testid=student-tree] .q-tree__node').length > 3 })()`
  const item = (name) => ui.findByText('.q-drawer .q-item .q-item__section--main', name)
  out.open.push(await timed(app, clickIt, nameShown(names[0]), await item(names[0])))
  for (const name of names.slice(1, 6)) out.switch.push(await timed(app, clickIt, nameShown(name), await item(name)))

  // Typing into the pupil's "Bilan" editor with real keys: 30 characters at 30
  // keys per second, then at once a click in the "Filtre" field.
  const pupilId = (await ui.sql('SELECT id FROM student WHERE name = $1', [names.at(-1) === 'Zoé' ? 'Zoé' : names[5]]))[0].id
  const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
  const where = await d.executeScript((e) => {
    e.scrollIntoView({ block: 'center' })
    e.focus()
    const f = document.querySelector('[data-testid=student-filter]').getBoundingClientRect()
    return { x: Math.round(f.left + 20), y: Math.round(f.top + f.height / 2), top: window.screenY, left: window.screenX }
  }, editor)
  const text = 'abcdefghij klmnopqrst uvwxyz 1'.slice(0, 30)
  await app.run(`window.__typed = window.__bench.after(() => args[0].textContent.includes(args[1]), 20000)`, editor, text)
  const windowId = mainWindow()
  xdotool('windowfocus', '--sync', windowId)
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
  await app.waitUntil(
    async () => {
      stored = (await ui.sql('SELECT evaluation FROM student WHERE id = $1', [pupilId]))[0].evaluation ?? ''
      return stored.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').includes(text)
    },
    20000,
    'the typed text stored',
  ).catch(() => {})
  out.lost.push(stored.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').includes(text) ? 0 : 1)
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

// ---------------------------------------------------------------- main
const xvfb = process.env.DISPLAY ? null : await startDisplay()
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    xvfb?.kill()
    process.exit(130)
  })
const figures = Object.fromEntries(
  paths.map((p) => [p, { still: [], spinning: [], ratio: [], frame: [], create: [], pupil: [], list: [], open: [], switch: [], typed: [], lost: [] }]),
)
try {
  for (let r = 0; r < runs; r++) {
    // Alternating: the order of the paths turns round from one run to the next.
    const order = r % 2 === 0 ? paths : [...paths].reverse()
    for (const path of order) {
      const f = figures[path]
      const app = await launchApp({ env: { VELMORA_RENDER_PATH: path } })
      try {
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
        if (parts.has('operations')) await operations(app, f, !(f.ratio.length && f.ratio.at(-1) > skipRatio))
        const last = (k) => (f[k].length ? f[k].at(-1).toFixed(0) : '-')
        process.stderr.write(
          `run ${r + 1} ${path}: bridge ${last('still')}/${last('spinning')} ms, frame ${last('frame')} ms, ` +
            `create ${last('create')}, pupil ${last('pupil')}, list ${last('list')}, open ${last('open')}, typed ${last('typed')} ms\n`,
        )
      } catch (error) {
        process.stderr.write(`run ${r + 1} ${path} failed: ${error.message.split('\n')[0]}\n`)
      } finally {
        await app.quit()
        app.folders.remove()
      }
    }
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim()
  console.log(`\n${runs} runs of each path, alternating; medians (min–max), ms; ${load}\n`)
  const columns = [
    ['bridge, page still', 'still', 1],
    ['bridge, spinner turning', 'spinning', 1],
    ['spinning / still', 'ratio', 2],
    ['frame interval, spinner', 'frame', 0],
    ['classroom from the wizard', 'create', 0],
    ['one pupil', 'pupil', 0],
    [`list of ${listSize}`, 'list', 0],
    ['pupil page from the classroom', 'open', 0],
    ['pupil switch', 'switch', 0],
    ['30 keys: last one painted', 'typed', 0],
    ['text lost on blur (runs)', 'lost', 0],
  ]
  console.log(`| path | ${columns.map((c) => c[0]).join(' | ')} |`)
  console.log(`|---|${columns.map(() => '---').join('|')}|`)
  for (const path of paths) {
    const f = figures[path]
    const cells = columns.map(([, key, digits]) =>
      key === 'lost' ? (f.lost.length ? `${f.lost.reduce((a, b) => a + b, 0)} of ${f.lost.length}` : '—') : cell(f[key], digits),
    )
    console.log(`| ${path} | ${cells.join(' | ')} |`)
  }
} finally {
  xvfb?.kill()
}
