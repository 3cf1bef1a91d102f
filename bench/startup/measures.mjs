// The start-up measures of the start-up benchmark, for its own report
// (run.mjs) and for the teacher operations' (bench/operations/run.mjs): one
// start of Velmora or of the bare window under the screen timer, timed by what
// the screen shows, with the PSS of its process tree; pairs of both,
// alternating; pupil pages clicked one after the other. See bench/README.md.
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { programEnvironment } from '../../tests/e2e/lib/app.js'
import { copyFolders, emptyFolders } from './fixture.mjs'

// What the screen must show (screen coordinates; both windows sit at the top
// left corner, 800 × 1000). A marker is X,Y,W,H,RRGGBB,TOLERANCE,FRACTION; a
// leading "!" means "less than FRACTION of the pixels have that colour".
const toolbar = '100,5,600,40,1976d2,10,0.8' // the blue tool bar, title apart
const firstRow = '!16,62,40,14,ffffff,10,0.97' // text in the first row of the list
const markers = {
  bare: [toolbar, firstRow],
  // The wizard's blue header, once its dialog has faded in, with its title
  // written (text stays invisible while its font loads).
  wizard: [toolbar.replace('1976d2', '124c8a').replace(',10,', ',24,'), '150,232,150,40,1976d2,10,0.9', '!330,246,140,20,1976d2,10,0.93'],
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
async function start(timer, program, folders, site, env) {
  const child = spawn(timer, ['--', program], {
    env: { ...environment(folders, site), ...env },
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
    if (!line.startsWith('ok') && !line.startsWith('clicked') && !line.startsWith('scrolled')) throw new Error(`${command}: ${line}`)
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

const still = (quiet, r, minChanges = 0, timeout = 20000) => `wait-still ${timeout} ${quiet} ${r.x} ${r.y} ${r.w} ${r.h} ${minChanges}`

// ---------------------------------------------------------------- memory
// Proportional set size of a process and all its descendants (the web and
// network processes of the web view among them), in MiB.
export function treePss(root) {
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
  for (let grew = true; grew;) {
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
export const settleMs = 20000
async function settledPss(pid) {
  await new Promise((r) => setTimeout(r, settleMs))
  return treePss(pid).mib
}

// The measures for one build: `build` holds the bench programs (built with
// -DVELMORA_BENCH=ON), `velmora` is the program measured (the build's own by
// default). Every measure takes `env`, given to Velmora; its
// VELMORA_RENDER_PATH is given to the bare window too, which chooses its
// render path with Velmora's own code, so both always paint the same way.
export function startupMeasures({ build, velmora = join(build, 'velmora') }) {
  const bare = join(build, 'bench/startup/velmora_bare_window')
  const timer = join(build, 'bench/startup/velmora_screen_timer')
  for (const program of [velmora, bare, timer])
    if (!existsSync(program)) throw new Error(`No ${program}: build with -DVELMORA_BENCH=ON first`)
  const anchorEnv = (env) => ('VELMORA_RENDER_PATH' in env ? { VELMORA_RENDER_PATH: env.VELMORA_RENDER_PATH } : {})

  // One start of Velmora, first (empty folders: the wizard) or later (a copy
  // of the fixture's classroom), to its first screen painted, then its PSS
  // once the window has been still for 1.5 s.
  async function startVelmora(kind, site, fixture, { env = {}, shot } = {}) {
    const folders = kind === 'first' ? emptyFolders() : copyFolders(fixture.folders)
    const run = await start(timer, velmora, folders, site, env)
    try {
      const bar = await run.ask(`wait 30000 ${toolbar}`)
      const done = await run.ask(`wait 30000 ${markers[kind === 'first' ? 'wizard' : 'classroom'].join(' ')}`)
      await run.ask(still(1500, window))
      const pss = treePss(run.pid).mib
      if (shot) await run.ask(`shot ${shot}`)
      return { toolbar: bar.sinceStart, painted: done.sinceStart, pss }
    } finally {
      await run.stop()
    }
  }

  // One start of the bare window, to its page painted, then its PSS.
  async function startBare(site, { env = {} } = {}) {
    const run = await start(timer, bare, emptyFolders(), site, anchorEnv(env))
    try {
      const done = await run.ask(`wait 30000 ${markers.bare.join(' ')}`)
      await run.ask(still(1500, window))
      return { painted: done.sinceStart, pss: treePss(run.pid).mib }
    } finally {
      await run.stop()
    }
  }

  // One pair: Velmora and the bare window one after the other, in the order
  // asked; `out` gathers the figures of both and their ratio.
  async function pair(kind, site, fixture, out, { env = {}, velmoraFirst = true, shot } = {}) {
    let v, b
    if (velmoraFirst) {
      v = await startVelmora(kind, site, fixture, { env, shot })
      b = await startBare(site, { env })
    } else {
      b = await startBare(site, { env })
      v = await startVelmora(kind, site, fixture, { env, shot })
    }
    out.toolbar.push(v.toolbar)
    out.painted.push(v.painted)
    out.pss.push(v.pss)
    out.bare.push(b.painted)
    out.barePss.push(b.pss)
    out.ratio.push(v.painted / b.painted)
    return { velmora: v.painted, bare: b.painted }
  }

  // Alternating pairs: Velmora first in the even pairs, the bare window first
  // in the odd ones, after one uncounted round of each to warm the file cache.
  async function startupPairs(kind, site, fixture, { pairs, env = {}, shots } = {}) {
    const out = pairFigures()
    await startBare(site, { env })
    await startVelmora(kind, site, fixture, { env })
    for (let i = 0; i < pairs; i++) {
      const shot = shots && i === 0 ? join(shots, kind === 'first' ? 'wizard.ppm' : 'classroom.ppm') : undefined
      const { velmora: v, bare: b } = await pair(kind, site, fixture, out, { env, velmoraFirst: i % 2 === 0, shot })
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
  async function pupilPages(site, fixture, { runs: pupilRuns, visits: pupilVisits, env = {}, shots } = {}) {
    const out = {
      open: [],
      switch: [],
      openPress: [],
      switchPress: [],
      changes: [],
      pssStart: [],
      pssAfter: [],
      growth: [],
      settledStart: [],
      settledAfter: [],
      settledGrowth: [],
      settledLap2: [],
      lap2Growth: [],
    }
    const visits = fixture.atTop.filter((p) => p.visible).map((p) => ({ ...p, scrolled: false }))
    for (const p of fixture.atEnd) if (p.visible && !visits.some((v) => v.name === p.name)) visits.push({ ...p, scrolled: true })
    if (visits.length < pupilVisits) throw new Error(`only ${visits.length} pupils reachable in the side menu`)
    for (let r = 0; r < pupilRuns; r++) {
      const run = await start(timer, velmora, copyFolders(fixture.folders), site, env)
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

  return { startVelmora, startBare, pair, startupPairs, pupilPages }
}

// Where one pair's figures are gathered, run after run.
export const pairFigures = () => ({ toolbar: [], painted: [], bare: [], ratio: [], pss: [], barePss: [] })
