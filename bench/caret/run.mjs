// The process tree's CPU while the caret sits in a field of the pupil page,
// beside its anchor in the same window. See bench/README.md, "The caret in a
// field of the pupil page".
//
//   node bench/caret/run.mjs [--runs 10] [--rounds 5] [--seconds 5] [--later 3] [--baseline PATH]
//
// Starts build/velmora (or VELMORA_BINARY) through WebKitWebDriver on fresh
// folders, on its own Xvfb unless DISPLAY is set: a classroom of two pupils,
// the first one's page with its first skill's card open. Each round scrolls
// the page to the end farthest from the field, waits for the tree to be still,
// then gives the caret to the field as a click or a Tab does (scrolled into
// view, then focused) and sums the CPU time (utime + stime from /proc) of the
// program and its WebKit processes, the driver left out, over the next
// `seconds`, then over the `later` seconds after (the caret sitting there). The
// fields: a plain <textarea> fixed in the middle of the same window (the
// anchor: a caret and nothing scrolled), a result's "Commentaire" and the
// "Bilan", in an order turning round from one round to the next. Beside the
// time, the frames GTK painted in the window meanwhile (calls of
// gsk_renderer_render, counted by a perf uprobe, which the bench places and
// removes again; left out where perf cannot place it). Each start first does
// one round that is not counted. With --baseline, that build runs the same
// job, one start of each in turn, every start doing `rounds` rounds, until
// each has `runs`.
import { readFileSync } from 'node:fs'
import { parseArgs } from 'node:util'
import { binary, launchApp, processesOf } from '../../tests/e2e/lib/app.js'
import { mainWindow, xdotool } from '../../tests/e2e/lib/xdotool.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'
import { startDisplay } from '../display.mjs'
import { countFrames, removeFrameProbe } from '../gtk-frames.mjs'
import { treeCpu } from '../process-tree.mjs'

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    rounds: { type: 'string', default: '5' },
    seconds: { type: 'string', default: '5' },
    later: { type: 'string', default: '3' },
    baseline: { type: 'string' },
  },
})
const runs = Number(options.runs)
const rounds = Number(options.rounds)
const window = Number(options.seconds) * 1000
const later = Number(options.later) * 1000

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const load = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0])

// Until the tree spends under 2 % of a core over four half seconds in a row:
// the engine's overlay scroll bar holds still for over a second between its
// fade in and its fade out.
async function still(home) {
  for (let i = 0, quiet = 0; i < 120 && quiet < 4; i++) {
    const before = treeCpu(home)
    await sleep(500)
    quiet = treeCpu(home) - before < 10 ? quiet + 1 : 0
  }
}

const fields = {
  textarea: '#bench-caret-anchor',
  comment: '[data-testid=skill-form-card] textarea[data-testid=result-comment]',
  bilan: '[data-testid=student-evaluation] .q-editor__content',
}
const labels = { textarea: 'plain `<textarea>` (anchor)', comment: '"Commentaire"', bilan: '"Bilan"' }

async function oneStart(executable, out) {
  const app = await launchApp({ executable })
  const home = app.folders.home
  try {
    const ui = studentSteps(app)
    const { pupils } = await ui.classroomWithPupils(['Alice', 'Bruno'])
    await ui.openPupil('Alice')
    const { path } = await ui.firstSkillPath(pupils.find((p) => p.name === 'Alice').id)
    await ui.selectSkill(path)
    await app.waitForVisible(fields.comment)
    await app.run(`
      const t = document.createElement('textarea')
      t.id = 'bench-caret-anchor'
      t.style.cssText = 'position: fixed; left: 40%; top: 45%; width: 20em; height: 4em; z-index: 10000'
      document.body.append(t)`)
    xdotool('windowfocus', '--sync', mainWindow())
    const ui_pid = processesOf(home, { program: true, executable })[0]
    const names = Object.keys(fields)
    // One warm-up round, not counted.
    for (let round = -1; round < rounds; round++) {
      const order = names.map((_, i) => names[(i + out.turn) % names.length])
      if (round >= 0) out.turn++
      for (const name of order) {
        // From the end of the page farthest from the field, so that bringing it
        // into view scrolls: the top for the "Bilan", the bottom for the card.
        await app.run(
          `document.activeElement?.blur(); window.scrollTo({ top: args[0] ? 0 : document.documentElement.scrollHeight, behavior: 'instant' })`,
          name !== 'comment',
        )
        await still(home)
        const frames = countFrames(ui_pid, window)
        const before = treeCpu(home)
        await app.run(`const e = document.querySelector(args[0]); e.scrollIntoView({ block: 'center' }); e.focus()`, fields[name])
        await sleep(window)
        const middle = treeCpu(home)
        const framesThen = await frames
        // Then the caret sitting there, once whatever the focus started is over.
        const laterFrames = countFrames(ui_pid, later)
        await sleep(later)
        if (round < 0) {
          await laterFrames
          continue
        }
        out.cores[name].push((middle - before) / window)
        out.fps[name].push(framesThen / (window / 1000))
        out.laterCores[name].push((treeCpu(home) - middle) / later)
        out.laterFps[name].push((await laterFrames) / (later / 1000))
        out.loads.push(load())
      }
    }
  } finally {
    await app.quit()
    app.folders.remove()
  }
}

const xvfb = process.env.DISPLAY ? null : await startDisplay()
const contenders = [{ name: 'this build', executable: process.env.VELMORA_BINARY ?? binary }]
if (options.baseline) contenders.unshift({ name: 'baseline', executable: options.baseline })
for (const c of contenders) c.out = { turn: 0, loads: [], cores: {}, fps: {}, laterCores: {}, laterFps: {} }
for (const c of contenders)
  for (const name of Object.keys(fields)) for (const k of ['cores', 'fps', 'laterCores', 'laterFps']) c.out[k][name] = []
try {
  while (contenders.some((c) => c.out.cores.textarea.length < runs))
    for (const c of contenders) if (c.out.cores.textarea.length < runs) await oneStart(c.executable, c.out)
} finally {
  removeFrameProbe()
  xvfb?.kill()
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = Math.floor(sorted.length / 2)
  return { min: sorted[0], median: sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2, max: sorted.at(-1) }
}
const cell = (values, digits) => {
  const s = stats(values)
  return `${s.min.toFixed(digits)} / ${s.median.toFixed(digits)} / ${s.max.toFixed(digits)}`
}
for (const c of contenders) {
  const { out } = c
  const loads = stats(out.loads)
  console.log(`\n${c.name} (${c.executable}): ${out.cores.textarea.length} runs of each field, load average ${loads.min}–${loads.max}`)
  console.log(
    `| field | cores, the ${window / 1000} s from the focus | median / textarea | GTK frames a second | cores, the ${later / 1000} s after | median / textarea | GTK frames a second |`,
  )
  console.log('|---|---|---|---|---|---|---|')
  const anchor = stats(out.cores.textarea).median
  const laterAnchor = stats(out.laterCores.textarea).median
  for (const name of Object.keys(fields))
    console.log(
      `| ${labels[name]} | ${cell(out.cores[name], 3)} | ${(stats(out.cores[name]).median / anchor).toFixed(2)} | ${cell(out.fps[name], 1)} | ${cell(out.laterCores[name], 3)} | ${(stats(out.laterCores[name]).median / laterAnchor).toFixed(2)} | ${cell(out.laterFps[name], 1)} |`,
    )
}
