// The start-up benchmark: Velmora against the bare window, started one after
// the other on a display of its own, timed by what the screen shows. See
// bench/README.md.
//
//   node bench/startup/run.mjs [--pairs 10] [--pupil-runs 5] [--pupils 25]
//                              [--only first,later,pupils] [--shots DIR]
//                              [--build DIR] [--velmora PROGRAM] [--env NAME=VALUE ...]
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { parseArgs } from 'node:util'
import { programEnvironment } from '../../tests/e2e/lib/app.js'
import { startSite } from '../../tests/e2e/lib/site.js'
import { startDisplay } from '../display.mjs'
import { copyFolders, emptyFolders, makeClassroomFixture } from './fixture.mjs'

const repo = resolve(import.meta.dirname, '../..')
const { values: options } = parseArgs({
  options: {
    pairs: { type: 'string', default: '10' },
    'pupil-runs': { type: 'string', default: '5' },
    pupils: { type: 'string', default: '25' },
    only: { type: 'string', default: 'first,later,pupils' },
    shots: { type: 'string' },
    build: { type: 'string', default: join(repo, 'build') },
    velmora: { type: 'string' }, // another build of Velmora against the same anchor
    env: { type: 'string', multiple: true, default: [] }, // for Velmora alone
  },
})
const pairs = Number(options.pairs)
const pupilRuns = Number(options['pupil-runs'])
const pupilVisits = Number(options.pupils)
const parts = new Set(options.only.split(','))
const velmora = options.velmora ? resolve(options.velmora) : join(options.build, 'velmora')
const velmoraEnv = Object.fromEntries(options.env.map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]))
// The bare window chooses its render path with Velmora's own code; a path named
// for Velmora is named for it too, so both always paint the same way.
const anchorEnv = 'VELMORA_RENDER_PATH' in velmoraEnv ? { VELMORA_RENDER_PATH: velmoraEnv.VELMORA_RENDER_PATH } : {}
const bare = join(options.build, 'bench/startup/velmora_bare_window')
const timer = join(options.build, 'bench/startup/velmora_screen_timer')
for (const program of [velmora, bare, timer])
  if (!existsSync(program)) throw new Error(`No ${program}: build with -DVELMORA_BENCH=ON first`)

// What the screen must show (screen coordinates; both windows sit at the top
// left corner, 800 × 1000). A marker is X,Y,W,H,RRGGBB,TOLERANCE,FRACTION; a
// leading "!" means "less than FRACTION of the pixels have that colour".
const toolbar = '100,5,600,40,1976d2,10,0.8' // the blue tool bar, title apart
const firstRow = '!16,62,40,14,ffffff,10,0.97' // text in the first row of the list
const markers = {
  bare: [toolbar, firstRow],
  // The wizard's blue header, once its dialog has faded in, with its title
  // written (text stays invisible while its font loads).
  wizard: [
    toolbar.replace('1976d2', '124c8a').replace(',10,', ',24,'),
    '150,232,150,40,1976d2,10,0.9',
    '!330,246,140,20,1976d2,10,0.93',
  ],
  // The classroom page: its first blue button and the first pupil of the side menu.
  classroom: [toolbar, firstRow, '330,150,40,20,1976d2,10,0.9'],
}
const window = { x: 0, y: 0, w: 800, h: 1000 }
const page = { x: 300, y: 50, w: 500, h: 950 } // right of the side menu, below the tool bar
const drawer = { x: 0, y: 50, w: 300, h: 950 }

// ---------------------------------------------------------------- one start
function environment(folders, site) {
  mkdirSync(folders.config, { recursive: true })
  mkdirSync(folders.state, { recursive: true })
  return { ...programEnvironment(folders), VELMORA_SITE_URL: site.url }
}

// Starts `program` under the screen timer; `ask(command)` answers its line.
async function start(program, folders, site) {
  const child = spawn(timer, ['--', program], {
    env: { ...environment(folders, site), ...(program === velmora ? velmoraEnv : anchorEnv) },
    stdio: ['pipe', 'pipe', 'ignore'],
  })
  const lines = createInterface({ input: child.stdout })
  const waiting = []
  const ready = []
  lines.on('line', (line) => {
    if (waiting.length) waiting.shift()(line)
    else ready.push(line)
  })
  const next = () => (ready.length ? Promise.resolve(ready.shift()) : new Promise((r) => waiting.push(r)))
  const pid = Number((await next()).split(' ')[1])
  const ask = async (command) => {
    child.stdin.write(command + '\n')
    const line = await next()
    if (!line.startsWith('ok') && !line.startsWith('clicked') && !line.startsWith('scrolled'))
      throw new Error(`${command}: ${line}`)
    const [, sinceStart, sinceClick, changes, sinceRelease] = line.split(' ').map(Number)
    return { sinceStart, sinceClick, changes, sinceRelease }
  }
  const stop = async () => {
    child.stdin.end('quit\n')
    await new Promise((r) => child.once('exit', r))
    folders.remove()
  }
  return { pid, ask, stop }
}

const still = (quiet, r, minChanges = 0, timeout = 20000) =>
  `wait-still ${timeout} ${quiet} ${r.x} ${r.y} ${r.w} ${r.h} ${minChanges}`

// ---------------------------------------------------------------- memory
// Proportional set size of a process and all its descendants (the web and
// network processes of the web view among them), in MiB.
function treePss(root) {
  const parent = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Set([root])
  for (let grew = true; grew; ) {
    grew = false
    for (const [pid, ppid] of parent)
      if (!tree.has(pid) && tree.has(ppid)) {
        tree.add(pid)
        grew = true
      }
  }
  let kib = 0
  const each = []
  for (const pid of tree) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
      kib += pss
      if (pss >= 1024) each.push(`${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} ${(pss / 1024).toFixed(1)}`)
    } catch {
      // gone meanwhile, or a kernel thread
    }
  }
  // Which process holds what, when a growth needs explaining.
  if (process.env.BENCH_VERBOSE) process.stderr.write(`    PSS (MiB): ${each.join(', ')}\n`)
  return { mib: kib / 1024, processes: tree.size }
}

// The tree's PSS once the web process has had time to collect its garbage:
// JavaScriptCore frees the pages' dropped objects on a timer of its own, some
// seconds after the page has gone quiet, so a reading taken at once also
// counts garbage still waiting. The program is left alone meanwhile.
const settleMs = 20000
async function settledPss(pid) {
  await new Promise((r) => setTimeout(r, settleMs))
  return treePss(pid).mib
}

// ---------------------------------------------------------------- figures
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1), n: sorted.length }
}
const row = (label, values, unit, digits = 0) => {
  const s = stats(values)
  const f = (v) => v.toFixed(digits).padStart(8)
  return `${label.padEnd(40)}${f(s.min)}${f(s.median)}${f(s.max)}  ${unit} (n=${s.n})`
}
const header = () => `${''.padEnd(40)}${'min'.padStart(8)}${'median'.padStart(8)}${'max'.padStart(8)}`

// ---------------------------------------------------------------- parts
// Alternating pairs: Velmora first in the even pairs, the bare window first in
// the odd ones. Returns the figures of each side.
async function startupPairs(kind, site, fixture, shots) {
  const out = { toolbar: [], painted: [], bare: [], ratio: [], pss: [], barePss: [] }
  const runVelmora = async (i) => {
    const folders = kind === 'first' ? emptyFolders() : copyFolders(fixture.folders)
    const run = await start(velmora, folders, site)
    try {
      const bar = await run.ask(`wait 30000 ${toolbar}`)
      const done = await run.ask(`wait 30000 ${markers[kind === 'first' ? 'wizard' : 'classroom'].join(' ')}`)
      out.toolbar.push(bar.sinceStart)
      out.painted.push(done.sinceStart)
      await run.ask(still(1500, window))
      out.pss.push(treePss(run.pid).mib)
      if (shots && i === 0) await run.ask(`shot ${join(shots, kind === 'first' ? 'wizard.ppm' : 'classroom.ppm')}`)
      return done.sinceStart
    } finally {
      await run.stop()
    }
  }
  const runBare = async () => {
    const run = await start(bare, emptyFolders(), site)
    try {
      const done = await run.ask(`wait 30000 ${markers.bare.join(' ')}`)
      out.bare.push(done.sinceStart)
      await run.ask(still(1500, window))
      out.barePss.push(treePss(run.pid).mib)
      return done.sinceStart
    } finally {
      await run.stop()
    }
  }
  // One round of each to warm the file cache, not counted.
  await runBare()
  await runVelmora(-1)
  for (const key of Object.keys(out)) out[key].length = 0
  for (let i = 0; i < pairs; i++) {
    let v, b
    if (i % 2 === 0) {
      v = await runVelmora(i)
      b = await runBare()
    } else {
      b = await runBare()
      v = await runVelmora(i)
    }
    out.ratio.push(v / b)
    process.stderr.write(`  ${kind} start pair ${i + 1}: velmora ${v.toFixed(0)} ms, bare ${b.toFixed(0)} ms\n`)
  }
  return out
}

// The page region counts as shown at its last change before it stays still
// for 1.2 s: the tree's labels and icons come a while after its rows when
// their fonts are not loaded yet.
// Later starts on the classroom, then `pupilVisits` pupils one after the other
// from the side menu: the first from the classroom page, the next ones as
// switches from the page of the one before. Then the same pupils once more (a
// second lap, memory only): what the first lap adds is partly the web
// process's own warming up (compiled code, caches, a larger heap), what the
// second one adds is what stays behind per page visited.
async function pupilPages(site, fixture, shots) {
  const out = {
    open: [], switch: [], openPress: [], switchPress: [], changes: [],
    pssStart: [], pssAfter: [], growth: [], settledStart: [], settledAfter: [], settledGrowth: [],
    settledLap2: [], lap2Growth: [],
  }
  const visits = fixture.atTop.filter((p) => p.visible).map((p) => ({ ...p, scrolled: false }))
  for (const p of fixture.atEnd)
    if (p.visible && !visits.some((v) => v.name === p.name)) visits.push({ ...p, scrolled: true })
  if (visits.length < pupilVisits) throw new Error(`only ${visits.length} pupils reachable in the side menu`)
  for (let r = 0; r < pupilRuns; r++) {
    const run = await start(velmora, copyFolders(fixture.folders), site)
    try {
      await run.ask(`wait 30000 ${markers.classroom.join(' ')}`)
      await run.ask(still(1500, window))
      const before = treePss(run.pid).mib
      const settledBefore = await settledPss(run.pid)
      const lap = async (timed) => {
        let scrolled = false
        for (let i = 0; i < pupilVisits; i++) {
          const pupil = visits[i]
          if (pupil.scrolled && !scrolled) {
            await run.ask(`scroll 150 500 40`)
            await run.ask(still(500, drawer))
            scrolled = true
          }
          await run.ask(`click ${pupil.x} ${pupil.y}`)
          const shown = await run.ask(still(1200, page, 1))
          if (!timed) continue
          ;(i === 0 ? out.open : out.switch).push(shown.sinceRelease)
          ;(i === 0 ? out.openPress : out.switchPress).push(shown.sinceClick)
          out.changes.push(shown.changes)
          if (process.env.BENCH_VERBOSE)
            process.stderr.write(`    ${pupil.name}: ${shown.sinceRelease.toFixed(0)} ms, ${shown.changes} changes\n`)
          if (shots && r === 0 && i === 0) await run.ask(`shot ${join(shots, 'pupil.ppm')}`)
        }
        if (scrolled) {
          await run.ask(`scroll 150 500 -40`)
          await run.ask(still(500, drawer))
        }
      }
      await lap(true)
      await run.ask(still(1500, window))
      const after = treePss(run.pid).mib
      const settledAfter = await settledPss(run.pid)
      await lap(false)
      await run.ask(still(1500, window))
      const settledLap2 = await settledPss(run.pid)
      out.pssStart.push(before)
      out.pssAfter.push(after)
      out.growth.push(after - before)
      out.settledStart.push(settledBefore)
      out.settledAfter.push(settledAfter)
      out.settledGrowth.push(settledAfter - settledBefore)
      out.settledLap2.push(settledLap2)
      out.lap2Growth.push(settledLap2 - settledAfter)
      process.stderr.write(
        `  pupil run ${r + 1}: open ${out.open.at(-1).toFixed(0)} ms, PSS ${before.toFixed(0)} -> ${after.toFixed(0)} MiB, ` +
          `settled ${settledBefore.toFixed(0)} -> ${settledAfter.toFixed(0)} -> ${settledLap2.toFixed(0)} MiB\n`,
      )
    } finally {
      await run.stop()
    }
  }
  return out
}

// ---------------------------------------------------------------- main
const xvfb = await startDisplay()
const site = await startSite({ '/changelog': '' })
const shots = options.shots ? resolve(options.shots) : null
if (shots) mkdirSync(shots, { recursive: true })
let fixture
// Interrupted: the screen timers end their programs when their input closes.
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    fixture?.folders.remove()
    xvfb.kill()
    process.exit(130)
  })
try {
  const report = []
  if (parts.has('later') || parts.has('pupils')) {
    process.stderr.write('making the classroom of 30 pupils…\n')
    fixture = await makeClassroomFixture()
  }
  const barePss = []
  for (const kind of ['first', 'later']) {
    if (!parts.has(kind)) continue
    const f = await startupPairs(kind, site, fixture, shots)
    barePss.push(...f.barePss)
    report.push(
      '',
      `${kind === 'first' ? 'First start (the wizard)' : 'Later start (classroom of 30 pupils)'}, ${pairs} pairs`,
      header(),
      row('velmora: tool bar painted', f.toolbar, 'ms'),
      row('velmora: first screen painted', f.painted, 'ms'),
      row('bare window: page painted', f.bare, 'ms'),
      row('ratio velmora / bare (pairwise)', f.ratio, '×', 2),
      `ratio of the medians: ${(stats(f.painted).median / stats(f.bare).median).toFixed(2)}`,
      row('velmora: PSS after start-up', f.pss, 'MiB', 1),
      row('bare window: PSS after start-up', f.barePss, 'MiB', 1),
      `PSS ratio of the medians: ${(stats(f.pss).median / stats(f.barePss).median).toFixed(2)}`,
    )
  }
  if (parts.has('pupils')) {
    const p = await pupilPages(site, fixture, shots)
    report.push(
      '',
      `Pupil pages (later start, ${pupilVisits} pupils of 30 from the side menu), ${pupilRuns} runs`,
      header(),
      row('click to the shown page (from classroom)', p.open, 'ms'),
      row('click to the shown page (pupil switch)', p.switch, 'ms'),
      row('  the same from the press (from classroom)', p.openPress, 'ms'),
      row('  the same from the press (pupil switch)', p.switchPress, 'ms'),
      row('PSS at the classroom', p.pssStart, 'MiB', 1),
      row(`PSS after ${pupilVisits} pupil pages`, p.pssAfter, 'MiB', 1),
      row('PSS growth', p.growth, 'MiB', 1),
      row(`PSS at the classroom, settled (${settleMs / 1000} s)`, p.settledStart, 'MiB', 1),
      row(`PSS after ${pupilVisits} pupil pages, settled`, p.settledAfter, 'MiB', 1),
      row('PSS growth, settled', p.settledGrowth, 'MiB', 1),
      row(`PSS after ${pupilVisits} more (2nd lap), settled`, p.settledLap2, 'MiB', 1),
      row('PSS growth over the 2nd lap, settled', p.lap2Growth, 'MiB', 1),
      ...(barePss.length
        ? [`PSS after ${pupilVisits} pupils / bare window median: ${(stats(p.pssAfter).median / stats(barePss).median).toFixed(2)}`]
        : []),
      row('screen changes per visit', p.changes, ''),
    )
  }
  console.log(report.join('\n'))
} finally {
  fixture?.folders.remove()
  await site.close()
  xvfb.kill()
}
