// The three statistics statements on the benchmark classroom, run as the page
// runs them: through the SQL plug-in's select, with the pupil or classroom id
// as the one value. Each round runs the anchor (SELECT 1, the bare round trip
// to the plug-in) and the three statements, one after another, so the medians
// compare within the same run. The pupil statements take the pupils in turn.
//
// The file is opened as the program opens it, which gives it its index on
// student_skill(parent). The class statement is also run on two copies of the
// same file: one without that index (a file as earlier builds left it), one
// with the planner's statistics (ANALYZE) as well, which the program does not
// gather. They show what each changes.
//
//   node bench/stats/statements.js [--runs N]     (default 30, after 3 warm-up rounds)
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import Database from '../../ui/shell/sql.js'
import { startHarness } from './harness-client.js'
import { buildClassroom, format, summary } from './fixture.js'

const runsArg = process.argv.indexOf('--runs')
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 30

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-stats-'))
const harness = startHarness(base)
try {
  const schema = await import('../../ui/data/schema.js')
  const dataFolder = path.join(base, 'data-folder')
  fs.mkdirSync(dataFolder)
  const { db, classroomId, pupils, skillCount, validated } = await buildClassroom(dataFolder)
  const connector = db.getConnector()
  await connector.select('PRAGMA wal_checkpoint(TRUNCATE)')
  const copy = async (name, statement) => {
    const file = path.join(base, name)
    fs.copyFileSync(path.join(dataFolder, 'data.sqlite'), file)
    const other = await Database.load('sqlite:' + file)
    await other.execute(statement)
    return other
  }
  const unindexed = await copy('unindexed.sqlite', 'DROP INDEX student_skill_parent')
  const analyzed = await copy('analyzed.sqlite', 'ANALYZE')
  const contenders = [
    ['anchor: SELECT 1', 'SELECT ?1', () => 1],
    ['progressByDomainByMonthQuery', schema.progressByDomainByMonthQuery, () => classroomId],
    ['studentSkillsDataQuery', schema.studentSkillsDataQuery, (round) => pupils[round % pupils.length]],
    ['studentSkillsByMonthQuery', schema.studentSkillsByMonthQuery, (round) => pupils[round % pupils.length]],
    ['  class, without the index', schema.progressByDomainByMonthQuery, () => classroomId, unindexed],
    ['  class, with ANALYZE too', schema.progressByDomainByMonthQuery, () => classroomId, analyzed],
  ]
  const times = contenders.map(() => [])
  const rows = contenders.map(() => 0)
  for (let round = -3; round < runs; round++) {
    for (const [index, [, query, id, on = connector]] of contenders.entries()) {
      const start = process.hrtime.bigint()
      const answer = await on.select(query, [id(round)])
      const ms = Number(process.hrtime.bigint() - start) / 1e6
      if (round >= 0) times[index].push(ms)
      rows[index] = answer.length
    }
  }
  const fileRows = (await connector.select('SELECT COUNT(*) AS n FROM student_skill'))[0].n
  console.log(
    `classroom: "Grande Section" tree, ${pupils.length} pupils, ${skillCount} skills each, ` +
      `${validated} of ${pupils.length * skillCount} results validated, ${fileRows} student_skill rows`,
  )
  console.log(`runs: ${runs} rounds after 3 warm-up rounds; times are the select's round trip through the SQL plug-in`)
  console.log('')
  console.log('statement                           rows      min ms   median ms    max ms   median / anchor')
  const anchor = summary(times[0]).median
  for (const [index, [name]] of contenders.entries()) {
    const s = summary(times[index])
    console.log(
      `${name.padEnd(33)} ${String(rows[index]).padStart(5)}  ${format(s.min)}    ${format(s.median)}  ${format(s.max)}   ${(s.median / anchor).toFixed(1).padStart(8)}`,
    )
  }
  console.log('')
  console.log('target: each statement under 10 ms')
  for (const other of [connector, unindexed, analyzed]) await other.close()
} finally {
  await harness.stop()
  fs.rmSync(base, { recursive: true, force: true })
}
