// The teacher's writes that send many statements, timed on the page's own data
// layer (SchoolDatabase through the test harness binary, i.e. the program's SQL
// plug-in on a real SQLite file), with the data folder on the disk and on a
// memory file system, alternating. See bench/README.md, "Writes".
//
//   node bench/writes/run.js [--runs 10] [--pupils 25] [--code DIR] [--disk DIR] [--memory DIR]
//
// --code DIR takes the page's data layer from another checkout (its ui/ folder,
// with node_modules beside it), so an earlier commit runs the same job on the
// same harness. Each run makes a fresh data folder in each place and runs, in
// order: a classroom from the wizard ("Petite Section", 112 nodes), one pupil,
// a list of --pupils pupils (created side by side, as "Ajouter une liste
// d'élève" does), and a group validation of the list's pupils (the tree's first
// skill, "Avril"). After the timed runs, one run in each place goes again with
// the harness under strace, which counts the syncs (fdatasync, fsync) of each
// operation; the bridge calls and statements are counted in the page.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { pathToFileURL } from 'node:url'
import { repoRoot, startHarness } from '../stats/harness-client.js'
import { summary } from '../stats/fixture.js'

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    pupils: { type: 'string', default: '25' },
    code: { type: 'string', default: repoRoot },
    // The disk: the temporary folder is on it here (ext4); /dev/shm is a tmpfs.
    disk: { type: 'string', default: os.tmpdir() },
    memory: { type: 'string', default: '/dev/shm' },
  },
})
const runs = Number(options.runs)
const listSize = Number(options.pupils)
const code = path.resolve(options.code)
const places = { disk: path.resolve(options.disk), memory: path.resolve(options.memory) }

const load = (file) => import(pathToFileURL(path.join(code, 'ui/data', file)).href)
const { SchoolDatabase } = await load('school-database.js')
const { defaultCurricula } = await load('curricula.js')

const operations = ['classroom from the wizard', 'one pupil', `list of ${listSize} pupils`, `group validation of ${listSize}`]
const names = Array.from({ length: listSize }, (_, i) => `Élève ${String(i + 1).padStart(2, '0')}`)

// Counts the bridge calls and the SQL statements the page sends.
let counting = null
function countCalls(harness) {
  const invoke = globalThis.__VELMORA_INTERNALS__.invoke
  globalThis.__VELMORA_INTERNALS__.invoke = (cmd, args) => {
    if (counting && cmd.startsWith('plugin:sql|') && cmd !== 'plugin:sql|load') {
      counting.calls++
      if (cmd === 'plugin:sql|batch') counting.statements += args.statements.length
      else if (cmd === 'plugin:sql|batches') counting.statements += args.batches.reduce((n, b) => n + b.length, 0)
      else counting.statements++
    }
    return invoke(cmd, args)
  }
  return harness
}

async function closeDatabase() {
  const instance = SchoolDatabase.instance
  SchoolDatabase.instance = null
  SchoolDatabase.path = undefined
  if (instance) await instance.getConnector().close()
}

// One run in `place`: a fresh data folder, the four operations one after
// another. `between(name)` runs after each operation, untimed.
async function runOnce(place, between = async () => {}) {
  const folder = fs.mkdtempSync(path.join(place, 'velmora-bench-writes-'))
  try {
    await SchoolDatabase.initPath(folder)
    const db = await SchoolDatabase.get()
    await between('opened')
    const times = []
    const timed = async (name, job) => {
      counting = { calls: 0, statements: 0 }
      const start = process.hrtime.bigint()
      const value = await job()
      times.push(Number(process.hrtime.bigint() - start) / 1e6)
      const counted = counting
      counting = null
      await between(name, counted)
      return value
    }
    const classroomId = await timed(operations[0], () => db.createClassroom('Petite Section', 2025, defaultCurricula['Petite Section']))
    await timed(operations[1], () => db.createStudent(classroomId, 'Zoé'))
    const ids = await timed(operations[2], async () => {
      // As each build's dialog writes it: the list at once where the data layer
      // can, else the pupils side by side.
      const outcomes = db.createStudents
        ? await db.createStudents(classroomId, names)
        : await Promise.allSettled(names.map((name) => db.createStudent(classroomId, name)))
      const failed = outcomes.filter((o) => o.status === 'rejected')
      if (failed.length) throw new Error(`pupils not created: ${failed[0].reason}`)
      return outcomes.map((o) => o.value)
    })
    const skill = (await db.getClassroomSkillsTree(classroomId))[0].skills[0].skills[0]
    const record = { skillId: skill.id, comment: '', obtainingMonth: 'Avril', valid: true, picture: '' }
    await timed(operations[3], async () => {
      // As each build's group dialog writes it: one call for the group where
      // the data layer has one, else one pupil after another.
      if (db.validateSkillForGroup) return db.validateSkillForGroup(ids, skill.id, record)
      for (const id of ids) await db.validateStudentSkillForGroup(id, skill.id, record)
    })
    const written = await db
      .getConnector()
      .select(`SELECT COUNT(*) AS n FROM student_skill WHERE id = $1 AND data LIKE '%"valid":true%'`, [skill.id])
    if (written[0].n !== listSize) throw new Error(`group validation wrote ${written[0].n} rows`)
    return times
  } finally {
    await closeDatabase()
    fs.rmSync(folder, { recursive: true, force: true })
  }
}

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-writes-home-'))
const harness = countCalls(startHarness(base))
const times = Object.fromEntries(Object.keys(places).map((p) => [p, operations.map(() => [])]))
try {
  console.error(`code: ${code}; disk: ${places.disk}; memory: ${places.memory}`)
  for (let run = -1; run < runs; run++) {
    // One warm-up run in each place; then the order turns round each run.
    const order = run % 2 === 0 ? ['disk', 'memory'] : ['memory', 'disk']
    for (const place of order) {
      const got = await runOnce(places[place])
      if (run >= 0) got.forEach((ms, i) => times[place][i].push(ms))
      console.error(`run ${run} ${place}: ${got.map((ms) => ms.toFixed(0)).join(' / ')} ms`)
    }
  }
} finally {
  await harness.stop()
}

// The counting runs: the harness under strace, each operation followed by a
// marker (an fs|exists of a path named after it) that splits the trace.
const counts = {}
for (const [place, folder] of Object.entries(places)) {
  const trace = path.join(base, `trace-${place}.txt`)
  const traced = countCalls(
    startHarness(base, ['strace', '-f', '-y', '-qq', '-e', 'trace=fdatasync,fsync,newfstatat,statx,access', '-o', trace]),
  )
  const page = {}
  try {
    await runOnce(folder, async (name, counted) => {
      if (counted) page[name] = counted
      await globalThis.__VELMORA_INTERNALS__.invoke('plugin:fs|exists', { path: `/velmora-bench-mark/${encodeURIComponent(name)}` })
    })
  } finally {
    await traced.stop()
  }
  let syncs = 0
  const perOperation = {}
  for (const line of fs.readFileSync(trace, 'utf8').split('\n')) {
    // The fs plug-in looks at the marker's path more than once: its first
    // look ends the operation. A sync of another thread may be split in two
    // lines ("<unfinished ...>"): its first one counts.
    const mark = /\/velmora-bench-mark\/([^"]+)"/.exec(line)
    if (mark && !(decodeURIComponent(mark[1]) in perOperation)) {
      perOperation[decodeURIComponent(mark[1])] = syncs
      syncs = 0
    } else if (/\b(fdatasync|fsync)\(\d+<[^>]*data\.sqlite/.test(line)) {
      syncs++
    }
  }
  counts[place] = Object.fromEntries(operations.map((name) => [name, { ...page[name], syncs: perOperation[name] }]))
}
fs.rmSync(base, { recursive: true, force: true })

const cell = (values) => {
  const s = summary(values)
  return `${s.min.toFixed(0)} / ${s.median.toFixed(0)} / ${s.max.toFixed(0)}`
}
console.log(`\n${runs} runs in each place, alternating, after one warm-up run; min / median / max, ms`)
console.log(`code: ${code}\n`)
console.log('| operation | disk | memory | disk / memory (medians) | bridge calls | statements | syncs (disk) | syncs (memory) |')
console.log('|---|---|---|---|---|---|---|---|')
operations.forEach((name, i) => {
  const ratio = summary(times.disk[i]).median / summary(times.memory[i]).median
  const c = counts.disk[name]
  console.log(
    `| ${name} | ${cell(times.disk[i])} | ${cell(times.memory[i])} | ${ratio.toFixed(2)} | ${c.calls} | ${c.statements} | ${c.syncs} | ${counts.memory[name].syncs} |`,
  )
})
