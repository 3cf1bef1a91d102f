// Keys in the pupil page and a list of pupils added, each beside its anchor in
// the same run. See bench/README.md, "Keys and a list of pupils".
//
//   node bench/typing/run.mjs [--runs 10] [--keys 30] [--pupils 25] [--only keys,list]
//
// One start of the program (build/velmora, or VELMORA_BINARY) through
// WebKitWebDriver, on fresh folders, on its own Xvfb unless DISPLAY is set.
// Keys: real keys (xdotool, 30 a second) into the "Bilan", into a plain
// <textarea> put in the same page (the anchor) and into a result's
// "Commentaire", alternating; each figure is the CPU time of the whole process
// tree (the program and its WebKit processes, utime + stime from /proc) from
// just before the first key until the tree is still again, over the keys.
// Beside it, what load does not change: the bridge calls, the SQL statements
// and the reads of the pupil list the page sent per key.
// List: "Créer" of "Ajouter une liste d'élève" to the frame showing the new
// pupils in the side menu, against the same batch (the statements the page
// sent, with new pupil ids) sent alone through the SQL plug-in; with the
// bridge calls, the pupil-list reads and the side menu's updates of the DOM.
import { readFileSync } from 'node:fs'
import { parseArgs } from 'node:util'
import { launchApp, processesOf } from '../../tests/e2e/lib/app.js'
import { mainWindow, xdotool } from '../../tests/e2e/lib/xdotool.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'
import { classroomSteps } from '../../tests/e2e/classroom-steps.js'
import { startDisplay } from '../display.mjs'
import { treeCpu } from '../process-tree.mjs'
import { recordFrames, removeFrameProbe } from '../gtk-frames.mjs'

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    keys: { type: 'string', default: '30' },
    pupils: { type: 'string', default: '25' },
    only: { type: 'string', default: 'keys,list' },
  },
})
const runs = Number(options.runs)
const keyCount = Number(options.keys)
const listSize = Number(options.pupils)
const parts = new Set(options.only.split(','))

// ---------------------------------------------------------------- page side
// Counts what the page sends through the bridge while `__bench.counting`:
// calls, SQL statements (a batch counts each of its statements) and reads of
// the pupil list with counts. The bench's own reads go through `__bench.invoke`,
// which is not counted. Also keeps the last list batch and when it answered.
// The bridge object is frozen, so the messages are counted where it hands them
// to WebKit; they are kept as they are and read once the measure is over.
const pageKit = `
  if (!window.__bench) {
    const handler = window.webkit.messageHandlers.velmora
    const post = handler.postMessage.bind(handler)
    const bench = {
      own: 0,
      counting: false,
      messages: [],
      lastBatches: null, batchesAnswered: 0,
      now: () => performance.timeOrigin + performance.now(),
      // The bench's own calls, not counted.
      invoke(cmd, args) {
        bench.own++
        try { return window.__VELMORA_INTERNALS__.invoke(cmd, args) } finally { bench.own-- }
      },
      reset() { bench.messages = [] },
      // Each call kept: its command, when it was sent and answered, from t0.
      timeline(t0) {
        return bench.messages.map(({ text, sent, answered }) => {
          const { cmd, args } = JSON.parse(text)
          return [cmd + (args?.query ? ' ' + args.query.trim().slice(0, 40) : ''), Math.round(sent - t0), Math.round(answered - t0)]
        })
      },
      // Calls, SQL statements (a batch counts each of its statements) and
      // reads of the pupil list with counts among the messages kept.
      counts() {
        let calls = 0, statements = 0, pupilListReads = 0
        const kinds = {}
        for (const { text } of bench.messages) {
          const { cmd, args } = JSON.parse(text)
          calls++
          const kind = cmd + (args?.query ? ' ' + args.query.trim().split(' ').slice(0, 3).join(' ') : '')
          kinds[kind] = (kinds[kind] ?? 0) + 1
          if (cmd === 'plugin:sql|batch') statements += args.statements.length
          else if (cmd === 'plugin:sql|batches') { statements += args.batches.reduce((n, b) => n + b.length, 0); bench.lastBatches = args }
          else if (cmd === 'plugin:sql|select' || cmd === 'plugin:sql|execute') statements++
          if (cmd === 'plugin:sql|select' && /SELECT student\\.id, student\\.name, COUNT/.test(args.query)) pupilListReads++
        }
        return { calls, statements, pupilListReads, kinds }
      },
      after(check, timeout = 60000) {
        return new Promise((resolve) => {
          let done = false
          const finish = () => {
            if (done || !check()) return
            done = true
            observer.disconnect()
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(bench.now())))
          }
          const observer = new MutationObserver(finish)
          observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
          const tick = () => { if (!done) { finish(); setTimeout(tick, 5) } }
          tick()
          setTimeout(() => { if (!done) { done = true; observer.disconnect(); resolve(null) } }, timeout)
        })
      },
    }
    handler.postMessage = (message) => {
      const answer = post(message)
      if (bench.counting && bench.own === 0) {
        const kept = { text: message, sent: bench.now(), answered: null }
        bench.messages.push(kept)
        answer.then(() => (kept.answered = bench.now()), () => {})
        if (message.startsWith('{"cmd":"plugin:sql|batches"')) answer.then(() => (bench.batchesAnswered = bench.now()), () => {})
      }
      return answer
    }
    window.__bench = bench
  }`

// ---------------------------------------------------------------- process tree
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
// Waits until the tree has used under 2 % of a core over 300 ms (or 5 s went by).
async function whenStill(home) {
  const end = Date.now() + 5000
  let before = treeCpu(home)
  while (Date.now() < end) {
    await sleep(300)
    const now = treeCpu(home)
    if (now - before <= 6) return
    before = now
  }
}

// ---------------------------------------------------------------- figures
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1) }
}
const cell = (values, digits = 1) => {
  if (!values.length) return '—'
  const s = stats(values)
  return `${s.min.toFixed(digits)} / ${s.median.toFixed(digits)} / ${s.max.toFixed(digits)}`
}
const loads = []
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0]

// ---------------------------------------------------------------- main
const xvfb = process.env.DISPLAY ? null : await startDisplay()
const app = await launchApp({ env: {} })
const home = app.folders.home
const ui = studentSteps(app)
const cui = classroomSteps(app)
const out = {
  bilan: [],
  textarea: [],
  comment: [],
  counts: { bilan: [], textarea: [], comment: [] },
  list: [],
  batch: [],
  render: [],
  anchor: [],
  listAfterBatch: [],
  listCounts: [],
}
try {
  await app.driver.manage().setTimeouts({ script: 600000 })
  const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno', 'Chloé'])
  const alice = pupils.find((p) => p.name === 'Alice').id
  await app.run(pageKit)

  if (parts.has('keys')) {
    await ui.openPupil('Alice')
    const { path } = await ui.firstSkillPath(alice)
    await ui.selectSkill(path)
    const skillId = path.at(-1)
    await app.waitForVisible('[data-testid=skill-form-card] textarea[data-testid=result-comment]')
    // The anchor: a plain <textarea> below the "Bilan", in the same page.
    await app.run(`
      const area = document.createElement('textarea')
      area.id = 'bench-anchor'
      area.rows = 4
      area.style.cssText = 'display:block;width:90%;margin:16px'
      document.querySelector('[data-testid=student-evaluation]').after(area)`)
    const fields = {
      bilan: '[data-testid=student-evaluation] .q-editor__content',
      textarea: '#bench-anchor',
      comment: '[data-testid=skill-form-card] textarea[data-testid=result-comment]',
    }
    // What the field shows and what the database holds for it.
    const shown = (name) =>
      `(() => { const e = document.querySelector(${JSON.stringify(fields[name])}); return e.isContentEditable ? e.textContent : e.value })()`
    const stored = {
      bilan: () =>
        app.run(
          `const rows = await window.__bench.invoke('plugin:sql|select', { db: args[0], query: 'SELECT evaluation FROM student WHERE id = $1', values: [args[1]] })
           return (rows[0].evaluation ?? '').replace(/<[^>]*>/g, '')`,
          ui.databaseKey(),
          alice,
        ),
      comment: () =>
        app.run(
          `const rows = await window.__bench.invoke('plugin:sql|select', { db: args[0], query: 'SELECT data FROM student_skill WHERE student = $1 AND id = $2', values: [args[1], args[2]] })
           return JSON.parse(rows[0].data ?? '{}').comment ?? ''`,
          ui.databaseKey(),
          alice,
          skillId,
        ),
      textarea: async () => app.run(`return ${shown('textarea')}`),
    }
    const empty = async (name) => {
      await app.run(
        `const e = document.querySelector(args[0])
         if (e.isContentEditable) e.innerHTML = ''
         else Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(e, '')
         e.dispatchEvent(new Event('input', { bubbles: true }))`,
        fields[name],
      )
      await app.waitUntil(async () => (await stored[name]()) === '', 30000, `${name} emptied`)
    }
    const letters = 'abcdefghijklmnopqrstuvwxyz'
    const text = Array.from({ length: keyCount }, (_, i) => letters[i % letters.length]).join('')
    async function typeInto(name) {
      await empty(name)
      xdotool('windowfocus', '--sync', mainWindow())
      await app.run(
        `const e = document.querySelector(args[0])
         e.scrollIntoView({ block: 'center' })
         e.focus()
         if (e.isContentEditable) {
           const range = document.createRange()
           range.selectNodeContents(e)
           range.collapse(false)
           getSelection().removeAllRanges()
           getSelection().addRange(range)
         }`,
        fields[name],
      )
      await whenStill(home)
      await app.run(`window.__bench.reset(); window.__bench.counting = true`)
      const before = treeCpu(home)
      xdotool('type', '--delay', '33', text)
      await app.waitUntil(async () => (await app.run(`return ${shown(name)}`)) === text, 60000, `${name} shows the keys`)
      await app.waitUntil(async () => (await stored[name]()) === text, 60000, `${name} stored`)
      await whenStill(home)
      const cpu = (treeCpu(home) - before) / keyCount
      const counted = await app.run(`window.__bench.counting = false; return window.__bench.counts()`)
      out[name].push(cpu)
      out.counts[name].push(counted)
      if (process.env.BENCH_TIMELINE) process.stderr.write(`${name}: ${JSON.stringify(counted.kinds)}\n`)
      return cpu
    }
    // One warm-up round, then the runs, the order turning round each run.
    const names = ['bilan', 'textarea', 'comment']
    for (let r = -1; r < runs; r++) {
      const order = r % 2 === 0 ? names : [...names].reverse()
      const got = {}
      for (const name of order) got[name] = await typeInto(name)
      loads.push(load())
      if (r < 0) for (const name of names) (out[name].pop(), out.counts[name].pop())
      process.stderr.write(
        `keys run ${r + 1}: ${names.map((n) => `${n} ${got[n].toFixed(1)}`).join(', ')} ms CPU per key (load ${load()})\n`,
      )
    }
    await app.run(`history.back()`)
    await app.waitUntil(async () => /^\/[0-9a-f-]{36}$/.test(await app.path()), 15000, 'the classroom page')
  }

  if (parts.has('list')) {
    const programPid = processesOf(home, { program: true })[0]
    const classroomId = (await ui.sql('SELECT classroom FROM student WHERE id = $1', [alice]))[0].classroom
    const keep = pupils.map((p) => p.id)
    // The pupils of a run are taken out again, so every run adds its list to
    // the same three pupils.
    const deleteOthers = async () => {
      for (const query of [
        'DELETE FROM student_skill WHERE student IN (SELECT id FROM student WHERE classroom = $1 AND id NOT IN (SELECT value FROM json_each($2)))',
        'DELETE FROM student WHERE classroom = $1 AND id NOT IN (SELECT value FROM json_each($2))',
      ])
        await app.invoke('plugin:sql|execute', { db: ui.databaseKey(), query, values: [classroomId, JSON.stringify(keep)] })
    }
    for (let r = -1; r < runs; r++) {
      const listNames = Array.from({ length: listSize }, (_, i) => `Élève ${String(i + 1).padStart(2, '0')} r${r + 1}`)
      await ui.pageButton("Ajouter une liste d'élève")
      await ui.waitForDialog('Ajouter des élèves')
      await cui.typeLines(await app.waitForVisible('.q-dialog textarea'), listNames)
      const frames = recordFrames(programPid)
      await whenStill(home)
      const listRun = async () =>
        app.run(
          `const [button, names] = args
           const b = window.__bench
           b.reset()
           let menuUpdates = 0
           const list = document.querySelector('.q-drawer .q-list')
           const menu = new MutationObserver(() => menuUpdates++)
           menu.observe(list, { subtree: true, childList: true, characterData: true })
           const shown = () => { const items = [...list.querySelectorAll('.q-item__section--main')].map((e) => e.textContent.trim()); return names.every((n) => items.includes(n)) }
           b.counting = true
           const t0 = b.now()
           const end = b.after(shown)
           button.click()
           const painted = await end
           b.counting = false
           menu.disconnect()
           if (painted === null) throw new Error('the list did not show within a minute')
           await new Promise((r) => setTimeout(r, 200))
           return { t0, ms: painted - t0, afterBatch: painted - b.batchesAnswered, ...b.counts(), menuUpdates, timeline: b.timeline(t0) }`,
          await ui.findByText('.q-btn', 'Créer', '.q-dialog'),
          listNames,
        )
      const batchRun = async () =>
        app.run(
          `const b = window.__bench
           // The same statements with new pupil ids.
           let json = JSON.stringify(b.lastBatches)
           for (const batch of b.lastBatches.batches) json = json.split(batch[0].values[0]).join(crypto.randomUUID())
           const again = JSON.parse(json)
           const t0 = b.now()
           await b.invoke('plugin:sql|batches', again)
           return b.now() - t0`,
        )
      // One render of the side menu: the school store's pupils replaced by
      // the same list with the new pupils under new ids (the operation's own
      // render: the three kept, 25 items made), to the frame after the one
      // showing them.
      const renderRun = async () =>
        app.run(
          `const b = window.__bench
           const school = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('school')
           const keep = new Set(args[0])
           const rows = school.students.map((row) => (keep.has(row.id) ? row : { ...row, id: crypto.randomUUID() }))
           const links = () => [...document.querySelectorAll('.q-drawer .q-list a')].map((a) => a.getAttribute('href'))
           const shown = () => { const hrefs = links(); return rows.every((row) => hrefs.some((h) => h.endsWith(row.id))) }
           const t0 = b.now()
           const end = b.after(shown)
           school.setStudents(rows)
           const painted = await end
           if (painted === null) throw new Error('the side menu did not show the list within a minute')
           return painted - t0`,
          keep,
        )
      const listFigures = await listRun()
      const frameTimes = await frames.stop()
      listFigures.frames = frameTimes ? frameTimes.filter((t) => t >= listFigures.t0 && t <= listFigures.t0 + listFigures.ms).length : NaN
      await ui.waitForNoDialog()
      await deleteOthers()
      await whenStill(home)
      const batchMs = await batchRun()
      await whenStill(home)
      const renderMs = await renderRun()
      await deleteOthers()
      loads.push(load())
      if (r >= 0) {
        out.list.push(listFigures.ms)
        out.listAfterBatch.push(listFigures.afterBatch)
        out.batch.push(batchMs)
        out.render.push(renderMs)
        out.anchor.push(batchMs + renderMs)
        out.listCounts.push(listFigures)
      }
      if (process.env.BENCH_TIMELINE) process.stderr.write(JSON.stringify(listFigures.timeline) + '\n')
      process.stderr.write(
        `list run ${r + 1}: list ${listFigures.ms.toFixed(0)} ms (side menu ${listFigures.afterBatch.toFixed(0)} ms after the batch), batch ${batchMs.toFixed(0)} ms, side menu render ${renderMs.toFixed(0)} ms; ` +
          `${listFigures.calls} calls, ${listFigures.statements} statements, ${listFigures.pupilListReads} pupil-list reads, ${listFigures.menuUpdates} side-menu updates, ${listFigures.frames} frames (load ${load()})\n`,
      )
    }
  }

  const numeric = loads.map(Number)
  console.log(
    `\nload average (1 min) during the runs: ${Math.min(...numeric)}–${Math.max(...numeric)}; ${runs} runs each, alternating, after one warm-up\n`,
  )
  if (out.bilan.length) {
    const anchor = stats(out.textarea).median
    const per = (name, key) =>
      cell(
        out.counts[name].map((c) => c[key] / keyCount),
        2,
      )
    console.log(
      `| field (${keyCount} keys, 30 a second) | CPU ms per key, min / median / max | median / textarea | bridge calls per key | statements per key | pupil-list reads per key |`,
    )
    console.log('|---|---|---|---|---|---|')
    for (const [name, label] of [
      ['textarea', 'plain <textarea> (anchor)'],
      ['bilan', '"Bilan"'],
      ['comment', '"Commentaire"'],
    ])
      console.log(
        `| ${label} | ${cell(out[name])} | ${(stats(out[name]).median / anchor).toFixed(2)} | ${per(name, 'calls')} | ${per(name, 'statements')} | ${per(name, 'pupilListReads')} |`,
      )
  }
  if (out.list.length) {
    const c = out.listCounts
    console.log(`\n| ${listSize} pupils | min / median / max ms |`)
    console.log('|---|---|')
    console.log(`| "Créer" to the side menu painted | ${cell(out.list, 0)} |`)
    console.log(`| the same batch alone through the plug-in (anchor) | ${cell(out.batch, 0)} |`)
    console.log(`| one render of the side menu, the same 25 pupils made anew | ${cell(out.render, 0)} |`)
    console.log(`| batch + render (anchor, per run) | ${cell(out.anchor, 0)} |`)
    console.log(`| from the list's batch answered to the side menu painted | ${cell(out.listAfterBatch, 0)} |`)
    console.log(`| list / batch (medians) | ${(stats(out.list).median / stats(out.batch).median).toFixed(2)} |`)
    console.log(`| list / (batch + render) (medians) | ${(stats(out.list).median / stats(out.anchor).median).toFixed(2)} |`)
    console.log(
      `\nper list: ${cell(
        c.map((x) => x.calls),
        0,
      )} bridge calls, ${cell(
        c.map((x) => x.statements),
        0,
      )} statements, ` +
        `${cell(
          c.map((x) => x.pupilListReads),
          0,
        )} pupil-list reads, ${cell(
          c.map((x) => x.menuUpdates),
          0,
        )} side-menu DOM updates, ${cell(
          c.map((x) => x.frames),
          0,
        )} frames painted by GTK (min / median / max)`,
    )
  }
} finally {
  removeFrameProbe()
  await app.quit()
  app.folders.remove()
  xvfb?.kill()
}
