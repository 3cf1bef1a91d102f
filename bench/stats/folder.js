// The class statement on a whole data folder: many classrooms in one file, the
// statistics asked for one of them, on folders of several sizes. The first
// classroom is written by the page's own data layer (the "Grande Section" tree,
// --pupils pupils, half of the results validated, as bench/stats/fixture.js
// does); the others are copies of it made in SQL with fresh ids
// (copyClassroom), so a folder is built in seconds.
//
// For each size, the same file in four states, alternating (the order turns
// round each round), each round also running the anchor, SELECT 1, the bare
// round trip to the plug-in:
//   - as this build opens it (SchoolDatabase.get(), which gives it its indexes);
//   - as earlier builds left it: the indexes on student_skill(parent) and
//     (position) only;
//   - two what-ifs the program does not make, to judge the indexes by: an index
//     on student(classroom, id) with a full one on student_skill(student, parent),
//     and the same with the planner's statistics (ANALYZE).
// The plan of the domain part of each is printed too.
//
//   node bench/stats/folder.js [--classrooms 1,10,40] [--pupils 30] [--runs 15]
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import Database from '../../ui/shell/sql.js'
import { startHarness } from './harness-client.js'
import { buildClassroom, copyClassroom, format, summary } from './fixture.js'

const { values: options } = parseArgs({
  options: {
    classrooms: { type: 'string', default: '1,10,40' },
    pupils: { type: 'string', default: '30' },
    runs: { type: 'string', default: '15' },
  },
})
const sizes = options.classrooms.split(',').map(Number)
const runs = Number(options.runs)

const thisBuildIndexes = ['student_classroom', 'student_skill_domain']
const states = [
  ['file as this build opens it', []],
  ['file as earlier builds left it', thisBuildIndexes.map((name) => `DROP INDEX ${name}`)],
  [
    'what-if: student(classroom, id) + student_skill(student, parent)',
    [
      ...thisBuildIndexes.map((name) => `DROP INDEX ${name}`),
      'CREATE INDEX what_if_1 ON student (classroom, id)',
      'CREATE INDEX what_if_2 ON student_skill (student, parent)',
    ],
  ],
  [
    'what-if: the same with ANALYZE',
    [
      ...thisBuildIndexes.map((name) => `DROP INDEX ${name}`),
      'CREATE INDEX what_if_1 ON student (classroom, id)',
      'CREATE INDEX what_if_2 ON student_skill (student, parent)',
      'ANALYZE',
    ],
  ],
]

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-folder-'))
const harness = startHarness(base)
try {
  const schema = await import('../../ui/data/schema.js')
  const { SchoolDatabase } = await import('../../ui/data/school-database.js')
  const first = path.join(base, 'first')
  fs.mkdirSync(first)
  const { db, classroomId } = await buildClassroom(first, Number(options.pupils))
  await db.getConnector().select('PRAGMA wal_checkpoint(TRUNCATE)')
  await db.getConnector().close()
  SchoolDatabase.instance = null
  const query = schema.progressByDomainByMonthQuery

  for (const size of sizes) {
    // The folder of `size` classrooms, made from a copy of the first one.
    const folder = path.join(base, `folder-${size}`)
    fs.mkdirSync(folder)
    const file = path.join(folder, 'data.sqlite')
    fs.copyFileSync(path.join(first, 'data.sqlite'), file)
    const raw = await Database.load('sqlite:' + file)
    await copyClassroom(raw, classroomId, size - 1)
    await raw.select('PRAGMA wal_checkpoint(TRUNCATE)')
    await raw.close()
    // The last copy is the one asked for: its rows are the newest in the file.
    const asked = size > 1 ? `${classroomId}-${size - 1}` : classroomId

    const connections = []
    for (const [index, [, changes]] of states.entries()) {
      if (index === 0) {
        await SchoolDatabase.initPath(folder)
        connections.push((await SchoolDatabase.get()).getConnector())
        continue
      }
      const copy = path.join(base, `folder-${size}-state-${index}.sqlite`)
      fs.copyFileSync(file, copy)
      const connection = await Database.load('sqlite:' + copy)
      for (const change of changes) await connection.execute(change)
      connections.push(connection)
    }
    const count = async (q) => (await connections[0].select(q))[0].n
    console.log(
      `\ndata folder: ${await count('SELECT COUNT(*) AS n FROM classroom')} classrooms, ` +
        `${await count('SELECT COUNT(*) AS n FROM student')} pupils, ` +
        `${await count('SELECT COUNT(*) AS n FROM student_skill')} student_skill rows`,
    )
    for (const [index, [name]] of states.entries()) {
      const plan = await connections[index].select(`EXPLAIN QUERY PLAN ${query}`, [asked])
      const domain = plan.find((step) => step.detail === 'MATERIALIZE domain')
      const steps = plan.filter((step) => step.parent === domain.id).map((step) => step.detail)
      console.log(`  plan of the domain part, ${name}: ${steps.join('; ')}`)
    }

    const contenders = [['anchor: SELECT 1', 'SELECT ?1', 1, connections[0]]]
    for (const [index, [name]] of states.entries()) contenders.push([name, query, asked, connections[index]])
    const times = contenders.map(() => [])
    const rows = contenders.map(() => 0)
    for (let round = -2; round < runs; round++) {
      const turn = ((round % states.length) + states.length) % states.length
      const order = [0, ...states.map((_, i) => 1 + ((i + turn) % states.length))]
      for (const index of order) {
        const [, q, id, on] = contenders[index]
        const start = process.hrtime.bigint()
        const answer = await on.select(q, [id])
        const ms = Number(process.hrtime.bigint() - start) / 1e6
        if (round >= 0) times[index].push(ms)
        rows[index] = answer.length
      }
    }
    console.log(`runs: ${runs} rounds after 2 warm-up rounds`)
    console.log('statement                                                           rows    min ms   median ms    max ms')
    for (const [index, [name]] of contenders.entries()) {
      const s = summary(times[index])
      console.log(`${name.padEnd(66)} ${String(rows[index]).padStart(5)}  ${format(s.min)}   ${format(s.median)}   ${format(s.max)}`)
    }
    const medians = times.map((t) => summary(t).median)
    const best = Math.min(...medians.slice(3))
    console.log(`this build / best what-if (medians): ${(medians[1] / best).toFixed(2)} (target at most 1.5)`)
    console.log(`earlier builds / this build (medians): ${(medians[2] / medians[1]).toFixed(2)}`)
    for (const connection of connections) await connection.close()
    SchoolDatabase.instance = null
  }
} finally {
  await harness.stop()
  fs.rmSync(base, { recursive: true, force: true })
}
