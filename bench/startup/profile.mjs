// The profile of the pupil pages (`run.mjs --only profile`): where the time of
// a pupil page opened from the classroom page, and of a switch from one pupil to
// another in the side menu, goes. See bench/README.md, "Profile of the pupil pages".
//
// The program runs under WebKitWebDriver (as the end-to-end scenarios drive it),
// so that the bench can watch the page from scripts of its own; the clicks are
// real ones (XTest, pressed and held 30 ms) and the screen is read by the screen
// timer, which runs a stand-in child here and only looks at the display. Nothing
// of the program is changed: the page is instrumented from outside, by wrapping
// the bridge's message handler, adding the router's guards, and pushing
// beforeUpdate/updated hooks into the instances of a few components (found from
// the mounted application's virtual nodes). Every time is read on the wall clock
// (the page's performance.timeOrigin + now(), the screen timer's start) and set
// against the press of the button.
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { launchApp } from '../../tests/e2e/lib/app.js'
import { startHarness } from '../stats/harness-client.js'
import { treeCpu } from '../process-tree.mjs'
import { copyFolders } from './fixture.mjs'

const page = { x: 300, y: 50, w: 500, h: 950 } // right of the side menu, below the tool bar
const window = { x: 0, y: 0, w: 800, h: 1000 }

// ---------------------------------------------------------------- page side
// Installed once; `__profile.begin()` starts a visit's record, `__profile.end()`
// answers it. Marks are wall times in ms.
const pageKit = `
  if (!window.__profile) {
    const now = () => performance.timeOrigin + performance.now()
    const P = (window.__profile = { marks: {}, calls: [], updates: [], renders: [], hooked: new WeakSet() })
    const mark = (name, t = now()) => { if (!(name in P.marks)) P.marks[name] = t }
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'])
      window.addEventListener(type, (e) => {
        if (!e.isTrusted) return
        mark(type)
        mark(type + 'Stamp', performance.timeOrigin + e.timeStamp)
      }, true)

    // Every bridge message, timed from its post to its answer (the promise the
    // web view gives, before the bridge parses it), with its size.
    const handler = window.webkit.messageHandlers.velmora
    const post = handler.postMessage
    handler.postMessage = function (message) {
      const call = { sent: now() }
      try {
        const m = JSON.parse(message)
        call.cmd = m.cmd
        if (m.args && typeof m.args.query === 'string') {
          call.query = m.args.query
          call.values = m.args.values
          call.db = m.args.db
        }
      } catch {}
      if (P.recording) P.calls.push(call)
      return post.call(this, message).then((answer) => {
        call.answered = now()
        if (typeof answer === 'string') {
          call.size = answer.length
          call.answer = answer
        }
        return answer
      }, (error) => { call.answered = now(); call.failed = true; throw error })
    }

    const app = document.querySelector('#app').__vue_app__
    const router = app.config.globalProperties.$router
    router.beforeEach(() => { if (P.recording) mark('navStart') })
    router.afterEach(() => { if (P.recording) mark('navEnd') })

    // Render and patch of the components that change: from beforeUpdate to
    // updated (which runs after the whole flush's patch). After the page's own
    // update, the style and layout are forced and timed, then the next two
    // animation frames: the first runs before that frame is drawn, the second
    // once it has been.
    const nameOf = (i) => i.type.__name || i.type.name || 'anonymous'
    const hookAll = () => {
      const walk = (vnode) => {
        if (!vnode || typeof vnode !== 'object') return
        const inst = vnode.component
        if (inst) {
          const name = nameOf(inst)
          if (!P.hooked.has(inst)) {
            P.hooked.add(inst)
            // Each update's own time (render and patch, less the updates of
            // the children it patched), per component: a component that is
            // created in the patch counts in its parent's own time.
            if (inst.effect && typeof inst.effect.fn === 'function') {
              const fn = inst.effect.fn
              inst.effect.fn = function (...a) {
                if (!P.recording) return fn.apply(this, a)
                const frame = { children: 0 }
                P.stack.push(frame)
                const t = performance.now()
                try {
                  return fn.apply(this, a)
                } finally {
                  const ms = performance.now() - t
                  P.stack.pop()
                  if (P.stack.length) P.stack.at(-1).children += ms
                  P.own[name] = (P.own[name] ?? 0) + ms - frame.children
                }
              }
            }
            if (name === 'StudentView' || name === 'QTree' || name === 'SideMenu') {
              const render = inst.render
              inst.render = function (...a) {
                const t = now()
                try {
                  return render.apply(this, a)
                } finally {
                  if (P.recording) P.renders.push({ name, ms: now() - t })
                }
              }
            }
            let update = null
            ;(inst.bu ||= []).push(() => {
              if (!P.recording) return
              update = { name, start: now() }
              P.updates.push(update)
            })
            ;(inst.u ||= []).push(() => {
              if (!P.recording || !update) return
              const u = update
              u.end = now()
              update = null
              if (name === 'RouterView') hookAll()
              if (name === 'StudentView') {
                const t = now()
                document.body.getBoundingClientRect()
                void document.documentElement.offsetHeight
                u.layout = now() - t
              }
              if (name === 'StudentView' || name === 'RouterView')
                requestAnimationFrame(() => { u.raf1 = now(); requestAnimationFrame(() => { u.raf2 = now() }) })
            })
          }
          walk(inst.subTree)
          return
        }
        if (Array.isArray(vnode.children)) for (const c of vnode.children) walk(c)
        if (vnode.suspense) walk(vnode.suspense.activeBranch)
      }
      walk(app._container._vnode)
    }
    P.hookAll = hookAll
    // Elements added to the document during a visit, with their descendants.
    new MutationObserver((records) => {
      if (!P.recording) return
      for (const r of records)
        for (const n of r.addedNodes) if (n.nodeType === 1) P.created += 1 + n.getElementsByTagName('*').length
    }).observe(document.body, { childList: true, subtree: true })
    P.begin = () => {
      hookAll()
      P.created = 0
      P.marks = {}
      P.calls = []
      P.updates = []
      P.renders = []
      P.own = {}
      P.stack = []
      P.recording = true
    }
    P.end = () => {
      P.recording = false
      // JSON.parse of each answer again, on its own: the parse's share (20
      // times over, the page's clock counting whole milliseconds).
      for (const c of P.calls) {
        if (c.answer === undefined) continue
        const t = performance.now()
        for (let i = 0; i < 20; i++) JSON.parse(c.answer)
        c.parse = (performance.now() - t) / 20
        delete c.answer
      }
      return { marks: P.marks, calls: P.calls, updates: P.updates, renders: P.renders, own: P.own, created: P.created }
    }
    // The visit's anchor: the reads it sent, sent again together through the
    // bridge, then two animation frames (the least a page of that pupil costs:
    // its data and a frame drawn after it), timed from the first post.
    P.readsAnchor = async (reads) => {
      const invoke = window.__VELMORA_INTERNALS__.invoke
      const t = now()
      await Promise.all(reads.map((r) => invoke(r.cmd, { db: r.db, query: r.query, values: r.values })))
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
      return now() - t
    }
    // Still page: the bridge's bare round trip and the frame interval.
    P.anchor = async (db) => {
      const invoke = window.__VELMORA_INTERNALS__.invoke
      const trips = []
      for (let i = 0; i < 5; i++) {
        const t = now()
        await invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] })
        trips.push(now() - t)
      }
      const frames = await new Promise((resolve) => {
        const at = []
        const step = () => { at.push(now()); if (at.length < 6) requestAnimationFrame(step); else resolve(at.slice(1).map((t, i) => t - at[i])) }
        requestAnimationFrame(step)
      })
      return { trips, frames }
    }
  }`

// ---------------------------------------------------------------- screen side
// The screen timer on a stand-in child: clicks and readings of the display.
async function startScreen(timer) {
  const child = spawn(timer, ['--', 'sleep', '100000'], { stdio: ['pipe', 'pipe', 'ignore'] })
  const lines = createInterface({ input: child.stdout })
  const waiting = []
  const ready = []
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : ready.push(line)))
  const next = () => (ready.length ? Promise.resolve(ready.shift()) : new Promise((r) => waiting.push(r)))
  const wall = Number((await next()).split(' ')[2])
  const ask = async (command) => {
    child.stdin.write(command + '\n')
    const line = await next()
    if (!/^(ok|clicked)/.test(line)) throw new Error(`${command}: ${line}`)
    return line
  }
  // Answers the wall time of the press, of the release, and of each change of
  // the rectangle until it has been still for `quiet` ms.
  // `goOn`: compared first with the last frame the previous call read.
  const still = async (quiet, r, minChanges, { timeout = 60000, goOn = false } = {}) => {
    const f = (await ask(`wait-still ${timeout} ${quiet} ${r.x} ${r.y} ${r.w} ${r.h} ${minChanges} ${goOn ? 1 : 0}`))
      .split(' ')
      .slice(1)
      .map(Number)
    const [lastSinceStart, lastSinceClick, , lastSinceRelease] = f
    const press = wall + lastSinceStart - lastSinceClick
    return { press, release: press + lastSinceClick - lastSinceRelease, changes: f.slice(4).map((t) => press + t) }
  }
  const stop = async () => {
    child.stdin.end('quit\n')
    await new Promise((r) => child.once('exit', r))
  }
  return { ask, still, stop }
}

// ---------------------------------------------------------------- one visit
// The phases of one visit, in ms, from its raw record.
function phases(record, screen, kind) {
  const { marks, calls, updates } = record
  const sql = calls.filter((c) => c.cmd?.startsWith('plugin:sql|'))
  const out = {}
  const put = (name, value) => {
    if (Number.isFinite(value)) out[name] = value
  }
  put('press → pointerdown', marks.pointerdown - screen.press)
  put('release → click', marks.click - screen.release)
  put('click → navigation confirmed', marks.navEnd - marks.click)
  const mount = updates.find((u) => u.name === 'RouterView' && u.end)
  if (kind === 'open' && mount) put('page mounted (RouterView patch)', mount.end - mount.start)
  let view = null
  out['SQL reads (count)'] = sql.length
  out['other bridge calls (count)'] = calls.length - sql.length
  if (sql.length) {
    const first = Math.min(...sql.map((c) => c.sent))
    const last = Math.max(...sql.map((c) => c.answered))
    put('navigation → first read sent', first - marks.navEnd)
    put('reads: first sent → last answered', last - first)
    const trips = sql.map((c) => c.answered - c.sent)
    put('read round trip, each (median)', median(trips))
    put('read round trip, longest', Math.max(...trips))
    put(
      'read round trips, sum',
      trips.reduce((a, b) => a + b, 0),
    )
    put(
      'answers: JSON.parse, sum',
      sql.reduce((a, c) => a + (c.parse ?? 0), 0),
    )
    put(
      'answers: bytes, sum',
      sql.reduce((a, c) => a + (c.size ?? 0), 0),
    )
    // The page's update with the pupil: StudentView's own, or the RouterView
    // patch that mounts the page with its data.
    view =
      updates.find((u) => u.name === 'StudentView' && u.end && u.start >= last) ??
      updates.find((u) => u.name === 'RouterView' && u.end && u.start >= last)
    if (view) {
      put('last answer → page update starts (parse, tree, counts)', view.start - last)
      put('page update: Vue render + patch', view.end - view.start)
      put('page update: style + layout (forced)', view.layout)
      put('page update → next frame begins (rAF)', view.raf1 - view.end - (view.layout ?? 0))
      put('page update → frame after it (2nd rAF)', view.raf2 - view.end)
      if (screen.changes.length) {
        const shown = screen.changes.find((t) => t >= view.end)
        if (shown) put('page update → screen shows it', shown - view.end)
      }
    }
  }
  // Updates of any component; one inside another's (a child patched with its
  // parent) counts once, with the outer one.
  // Every component's updated hook runs once the whole flush is patched, so
  // the updates that overlap make one flush, named after the main components in it.
  const done = updates.filter((u) => u.end).sort((a, b) => a.start - b.start)
  const outer = []
  const main = ['RouterView', 'StudentView', 'ClassroomView', 'SideMenu', 'QTree']
  for (const u of done) {
    const last = outer.at(-1)
    if (last && u.start < last.end) {
      last.end = Math.max(last.end, u.end)
      last.names.add(u.name)
    } else outer.push({ start: u.start, end: u.end, names: new Set([u.name]) })
  }
  for (const f of outer) {
    const known = main.filter((n) => f.names.has(n))
    f.name = `flush (${known.length ? known.join(', ') : [...f.names][0]}; ${f.names.size} components)`
    const own = done.find((u) => (u.name === 'StudentView' || u.name === 'RouterView') && u.start >= f.start && u.end <= f.end && u.raf1)
    if (own) Object.assign(f, { raf1: own.raf1, raf2: own.raf2 })
  }
  put('Vue flushes (count)', outer.length)
  put(
    'Vue render + patch, all updates',
    outer.reduce((a, u) => a + u.end - u.start, 0),
  )
  const late = outer.filter((u) => view && u.start >= view.end + 1)
  put(
    '  of which after the page update',
    late.reduce((a, u) => a + u.end - u.start, 0),
  )
  // The render functions alone (virtual nodes made; the tree's node headers
  // are made in QTree's), the rest of a flush being the patch of the document.
  for (const name of ['StudentView', 'QTree', 'SideMenu']) {
    const own = record.renders.filter((r) => r.name === name)
    if (own.length)
      put(
        `  render function of ${name}, sum`,
        own.reduce((a, r) => a + r.ms, 0),
      )
  }
  // The components whose updates took most of their own time.
  const own = Object.entries(record.own).sort((a, b) => b[1] - a[1])
  Object.defineProperty(out, 'own', { value: Object.fromEntries(own) })
  out['elements created (count)'] = record.created
  out['screen changes (count)'] = screen.changes.length
  if (screen.changes.length) {
    put('press → first screen change', screen.changes[0] - screen.press)
    put('release → last screen change (the visit)', screen.changes.at(-1) - screen.release)
  }
  // The whole visit in order, from the press, for BENCH_VERBOSE.
  const at = (t) => (t - screen.press).toFixed(0)
  const events = [
    ['press', screen.press],
    ['release', screen.release],
  ]
  for (const [k, t] of Object.entries(marks)) if (!k.endsWith('Stamp')) events.push([k, t])
  for (const c of calls) {
    const what = c.query ? c.query.replace(/\s+/g, ' ').slice(0, 32) : c.cmd
    events.push([`send ${what}`, c.sent], [`answer ${what}`, c.answered])
  }
  const outerFlushes = outer
  for (const u of outerFlushes) {
    events.push([`${u.name} update`, u.start])
    if (u.end) events.push([`${u.name} updated`, u.end])
    if (u.raf1) events.push([`${u.name} rAF 1`, u.raf1])
    if (u.raf2) events.push([`${u.name} rAF 2`, u.raf2])
  }
  for (const t of screen.changes) events.push(['screen changed', t])
  Object.defineProperty(out, 'timeline', {
    value: events
      .filter(([, t]) => Number.isFinite(t))
      .sort((a, b) => a[1] - b[1])
      .map(([k, t]) => `${at(t)} ${k}`)
      .join(' | '),
  })
  return out
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}

// SQLite alone on the program's file: each statement the visits sent, run in
// Python's sqlite3 (the system's library) with its values, best of 10 and median.
function sqliteAlone(file, statements) {
  const script = `
import json, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
out = []
for q, values in json.load(sys.stdin):
    params = {str(i + 1): v for i, v in enumerate(values)}
    times = []
    for _ in range(10):
        t = time.perf_counter()
        rows = db.execute(q, params).fetchall()
        times.append((time.perf_counter() - t) * 1000)
    times.sort()
    out.append([times[0], times[5], len(rows)])
print(json.dumps(out))
`
  const answer = execFileSync('python3', ['-c', script, file], { input: JSON.stringify(statements), encoding: 'utf8' })
  return JSON.parse(answer)
}

// The same statements through the program's SQL plug-in alone (the test
// harness: its worker, the engine, the rows turned into JSON, a pipe instead of
// the web view), SELECT 1 beside them: median of 10 round trips each.
async function pluginAlone(file, statements) {
  const base = mkdtempSync(join(tmpdir(), 'velmora-profile-harness-'))
  const harness = startHarness(base)
  try {
    const db = await harness.invoke('plugin:sql|load', { db: 'sqlite:' + file })
    const time = async (query, values) => {
      const times = []
      for (let i = 0; i < 10; i++) {
        const t = performance.now()
        await harness.invoke('plugin:sql|select', { db, query, values })
        times.push(performance.now() - t)
      }
      return median(times)
    }
    const anchor = await time('SELECT 1 AS one', [])
    const each = []
    for (const [query, values] of statements) each.push(await time(query, values))
    return { anchor, each }
  } finally {
    await harness.stop()
    rmSync(base, { recursive: true, force: true })
  }
}

function findDatabase(root) {
  const found = []
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name)
      const s = statSync(path)
      if (s.isDirectory()) walk(path)
      else if (/\.(sqlite|db)$/.test(name)) found.push(path)
    }
  }
  walk(root)
  return found.sort((a, b) => statSync(b).size - statSync(a).size)[0]
}

// ---------------------------------------------------------------- the run
// `rounds` rounds: back to the classroom page, one pupil opened from it, then
// `switches` other pupils one after the other.
// `css` (a what-if) is added to the page in a style element of its own first.
export async function profilePupilPages({ timer, fixture, rounds, switches, env = {}, css = '', executable }) {
  const visible = fixture.atTop.filter((p) => p.visible)
  if (visible.length < switches + 1) throw new Error(`only ${visible.length} pupils visible in the side menu`)
  const folders = copyFolders(fixture.folders)
  const screen = await startScreen(timer)
  const app = await launchApp({ folders, env, ...(executable ? { executable } : {}) })
  const loads = [loadavg()[0]]
  const out = { open: [], switch: [], anchor: { trips: [], frames: [] }, statements: new Map(), loads }
  try {
    await app.driver.manage().setTimeouts({ script: 120000 })
    await app.waitUntil(
      () =>
        app.driver.executeScript(
          () => document.querySelectorAll('.q-drawer .q-item').length >= 30 && /^\/[0-9a-f-]{36}$/.test(location.pathname),
        ),
      60000,
      'the classroom page',
    )
    await app.run(pageKit)
    if (css)
      await app.driver.executeScript((text) => {
        const style = document.createElement('style')
        style.textContent = text
        document.head.appendChild(style)
      }, css)
    const classroomPath = await app.driver.executeScript(() => location.pathname)
    let db = null
    for (let r = 0; r < rounds; r++) {
      await app.driver.executeScript((path) => {
        document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(path)
      }, classroomPath)
      await screen.still(1000, window, 0)
      if (db) {
        const a = await app.run('return await window.__profile.anchor(args[0])', db)
        out.anchor.trips.push(...a.trips)
        out.anchor.frames.push(...a.frames)
      }
      for (let v = 0; v <= switches; v++) {
        const pupil = visible[(r * (switches + 1) + v) % visible.length]
        const kind = v === 0 ? 'open' : 'switch'
        await app.driver.executeScript(() => window.__profile.begin())
        const cpuBefore = treeCpu(folders.home)
        await screen.ask(`click ${pupil.x} ${pupil.y}`)
        // On a busy machine the page can stay busy in one update for longer
        // than the screen's 1.2 s of stillness: the visit lasts until the page
        // has drawn the frame after its update of the new pupil, and then
        // until the screen has been still again.
        const shown = await screen.still(1200, page, 1)
        const drawn = () =>
          app.driver.executeScript(() => {
            const P = window.__profile
            const answered = P.calls.filter((c) => c.query).map((c) => c.answered ?? Infinity)
            if (!answered.length) return false
            const last = Math.max(...answered)
            return P.updates.some((u) => (u.name === 'StudentView' || u.name === 'RouterView') && u.start >= last && u.raf2)
          })
        if (!(await drawn())) {
          await app.waitUntil(drawn, 60000, 'the pupil page drawn')
          const more = await screen.still(1200, page, 0, { goOn: true })
          shown.changes.push(...more.changes)
        }
        // Every frame the click sets off counts here, the side menu's too.
        const cpu = treeCpu(folders.home) - cpuBefore
        const record = await app.run('return window.__profile.end()')
        const p = phases(record, shown, kind)
        p['program CPU, click → screen still 1.2 s (all processes)'] = cpu
        const reads = record.calls.filter((c) => c.query && c.cmd?.startsWith('plugin:sql|'))
        if (reads.length) {
          const ms = await app.run(
            'return await window.__profile.readsAnchor(args[0])',
            reads.map(({ cmd, db, query, values }) => ({ cmd, db, query, values })),
          )
          p['anchor: the same reads together + 2 frames'] = ms
          p['the visit / its anchor'] = p['release → last screen change (the visit)'] / ms
        }
        out[kind].push(p)
        for (const c of record.calls)
          if (c.query) {
            db ??= c.db
            const key = c.query
            if (!out.statements.has(key)) out.statements.set(key, { query: c.query, values: c.values, trips: [], sizes: [] })
            out.statements.get(key).trips.push(c.answered - c.sent)
            out.statements.get(key).sizes.push(c.size ?? 0)
          }
        if (process.env.BENCH_VERBOSE) process.stderr.write(`    ${kind} ${pupil.name}: ${p.timeline}\n`)
      }
      loads.push(loadavg()[0])
      process.stderr.write(
        `  profile round ${r + 1}: open ${out.open.at(-1)['release → last screen change (the visit)']?.toFixed(0)} ms, ` +
          `switches ${out.switch
            .slice(-switches)
            .map((p) => p['release → last screen change (the visit)']?.toFixed(0))
            .join(', ')} ms, load ${loadavg()[0].toFixed(0)}\n`,
      )
    }
  } finally {
    await app.quit()
    await screen.stop()
  }
  try {
    const file = findDatabase(folders.root)
    const list = [...out.statements.values()]
    const alone = sqliteAlone(
      file,
      list.map((s) => [s.query, s.values ?? []]),
    )
    list.forEach((s, i) => Object.assign(s, { engineMin: alone[i][0], engineMedian: alone[i][1], rows: alone[i][2] }))
    const plugin = await pluginAlone(
      file,
      list.map((s) => [s.query, s.values ?? []]),
    )
    out.pluginAnchor = plugin.anchor
    list.forEach((s, i) => (s.plugin = plugin.each[i]))
  } finally {
    folders.remove()
  }
  return out
}

// The profiles of several runs of one program as one.
export function mergeProfiles(list) {
  const out = { open: [], switch: [], anchor: { trips: [], frames: [] }, statements: new Map(), loads: [] }
  for (const p of list) {
    out.open.push(...p.open)
    out.switch.push(...p.switch)
    out.anchor.trips.push(...p.anchor.trips)
    out.anchor.frames.push(...p.anchor.frames)
    out.loads.push(...p.loads)
    out.pluginAnchor = p.pluginAnchor
    for (const [key, s] of p.statements) {
      const into = out.statements.get(key)
      if (!into) out.statements.set(key, { ...s, trips: [...s.trips], sizes: [...s.sizes] })
      else {
        into.trips.push(...s.trips)
        into.sizes.push(...s.sizes)
      }
    }
  }
  return out
}

// The tables of a profile: each phase's min / median / max over the visits.
export function profileReport(out) {
  const lines = []
  const stats = (values) => {
    const s = [...values].sort((a, b) => a - b)
    return { min: s[0], median: median(s), max: s.at(-1), n: s.length }
  }
  const f = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : '—')
  lines.push(`load average (1 min) during the profile: ${out.loads.map((l) => l.toFixed(0)).join(', ')}`)
  const a = stats(out.anchor.trips)
  const fr = stats(out.anchor.frames)
  lines.push(
    `anchor, still page: bridge round trip of SELECT 1 ${f(a.min)} / ${f(a.median)} / ${f(a.max)} ms (n=${a.n}); frame interval ${f(fr.min)} / ${f(fr.median)} / ${f(fr.max)} ms`,
  )
  for (const kind of ['open', 'switch']) {
    const visits = out[kind]
    if (!visits.length) continue
    lines.push('')
    lines.push(`${kind === 'open' ? 'pupil page from the classroom' : 'pupil switch'} (${visits.length} visits), ms: min / median / max`)
    lines.push('| phase | min | median | max |')
    lines.push('|---|---|---|---|')
    // In the order of the fullest visit, the phases some visits lack after.
    const fullest = visits.reduce((a, p) => (Object.keys(p).length > Object.keys(a).length ? p : a))
    const names = [...new Set([...Object.keys(fullest), ...visits.flatMap((p) => Object.keys(p))])]
    for (const name of names) {
      const values = visits.map((p) => p[name]).filter(Number.isFinite)
      if (!values.length) continue
      const s = stats(values)
      const d = name.includes('count') || name.includes('bytes') ? 0 : name.includes(' / ') ? 2 : 1
      lines.push(`| ${name} | ${f(s.min, d)} | ${f(s.median, d)} | ${f(s.max, d)} |`)
    }
    const visit = visits.map((p) => p['release → last screen change (the visit)']).filter(Number.isFinite)
    const anchor = visits.map((p) => p['anchor: the same reads together + 2 frames']).filter(Number.isFinite)
    if (visit.length && anchor.length) lines.push(`the visit's median / its anchor's median: ${f(median(visit) / median(anchor), 2)}`)
  }
  for (const kind of ['open', 'switch']) {
    const visits = out[kind]
    if (!visits.length) continue
    const names = [...new Set(visits.flatMap((p) => Object.keys(p.own)))]
    const rows = names
      .map((name) => ({ name, s: stats(visits.map((p) => p.own[name] ?? 0)) }))
      .sort((a, b) => b.s.median - a.s.median)
      .slice(0, 8)
    lines.push('')
    lines.push(
      `${kind === 'open' ? 'pupil page from the classroom' : 'pupil switch'}: own time of the components' updates (render and patch less their children's; a component created in a patch counts in its parent's), ms`,
    )
    lines.push('| component | min | median | max |')
    lines.push('|---|---|---|---|')
    for (const r of rows) lines.push(`| ${r.name} | ${f(r.s.min)} | ${f(r.s.median)} | ${f(r.s.max)} |`)
  }
  lines.push('')
  lines.push(
    'statements sent by the visits, ms: bridge round trip in the visits (median, max); the SQL plug-in alone through the test harness ' +
      `(median of 10; its SELECT 1: ${f(out.pluginAnchor, 2)}); SQLite alone on the same file (best, median of 10)`,
  )
  lines.push(
    '| statement | sent | rows | answer bytes | round trip median | round trip max | plug-in alone | SQLite alone best | SQLite alone median |',
  )
  lines.push('|---|---|---|---|---|---|---|---|---|')
  for (const s of out.statements.values()) {
    const t = stats(s.trips)
    lines.push(
      `| \`${s.query.replace(/\s+/g, ' ').slice(0, 70)}\` | ${s.trips.length} | ${s.rows ?? '—'} | ${median(s.sizes).toFixed(0)} | ${f(t.median)} | ${f(t.max)} | ${f(s.plugin, 2)} | ${f(s.engineMin, 2)} | ${f(s.engineMedian, 2)} |`,
    )
  }
  return lines.join('\n')
}
