// The class statement on a whole data folder: many classrooms in one file, the
// statistics asked for one of them. The first classroom is written by the page's
// own data layer (the "Grande Section" tree, --pupils pupils, half of the
// results validated, as bench/stats/fixture.js does); the others are copies of
// it made in SQL with fresh ids (copyClassroom), so the folder is built in seconds.
//
// The file is opened as the program opens it (SchoolDatabase.get(), which gives
// it its index on student_skill(parent)); a copy of the same file without that
// index is the file as earlier builds left it. The two alternate, each round
// also running the anchor, SELECT 1, the bare round trip to the plug-in.
//
//   node bench/stats/folder.js [--classrooms 40] [--pupils 30] [--runs 15]
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import Database from '../../ui/shell/sql.js'
import { startHarness } from './harness-client.js'
import { buildClassroom, copyClassroom, format, summary } from './fixture.js'

const { values: options } = parseArgs({
  options: {
    classrooms: { type: 'string', default: '40' },
    pupils: { type: 'string', default: '30' },
    runs: { type: 'string', default: '15' },
  },
})
const classrooms = Number(options.classrooms)
const runs = Number(options.runs)

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-folder-'))
const harness = startHarness(base)
try {
  const schema = await import('../../ui/data/schema.js')
  const { SchoolDatabase } = await import('../../ui/data/school-database.js')
  const dataFolder = path.join(base, 'data-folder')
  fs.mkdirSync(dataFolder)
  const { db, classroomId } = await buildClassroom(dataFolder, Number(options.pupils))
  const connector = db.getConnector()
  await copyClassroom(connector, classroomId, classrooms - 1)
  // The last copy is the one asked for: its rows are the newest in the file.
  const asked = classrooms > 1 ? `${classroomId}-${classrooms - 1}` : classroomId
  await connector.select('PRAGMA wal_checkpoint(TRUNCATE)')
  await db.getConnector().close()
  SchoolDatabase.instance = null
  // Without the index: a copy of the file as earlier builds left it.
  const bareFile = path.join(base, 'without-index.sqlite')
  fs.copyFileSync(path.join(dataFolder, 'data.sqlite'), bareFile)
  const without = await Database.load('sqlite:' + bareFile)
  await without.execute('DROP INDEX IF EXISTS student_skill_parent')
  // As the program opens the folder.
  const opened = (await SchoolDatabase.get()).getConnector()
  const indexes = await opened.select("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
  const count = async (q) => (await opened.select(q))[0].n
  console.log(
    `data folder: ${await count('SELECT COUNT(*) AS n FROM classroom')} classrooms, ` +
      `${await count('SELECT COUNT(*) AS n FROM student')} pupils, ` +
      `${await count('SELECT COUNT(*) AS n FROM student_skill')} student_skill rows; ` +
      `indexes of the opened file: ${indexes.map((i) => i.name).join(', ') || 'none'}`,
  )
  const contenders = [
    ['anchor: SELECT 1', 'SELECT ?1', 1, opened],
    ['class statement, file as opened', schema.progressByDomainByMonthQuery, asked, opened],
    ['class statement, without the index', schema.progressByDomainByMonthQuery, asked, without],
  ]
  const times = contenders.map(() => [])
  const rows = contenders.map(() => 0)
  for (let round = -2; round < runs; round++) {
    // Alternate the order of the two files from round to round.
    const order = round % 2 === 0 ? [0, 1, 2] : [0, 2, 1]
    for (const index of order) {
      const [, query, id, on] = contenders[index]
      const start = process.hrtime.bigint()
      const answer = await on.select(query, [id])
      const ms = Number(process.hrtime.bigint() - start) / 1e6
      if (round >= 0) times[index].push(ms)
      rows[index] = answer.length
    }
  }
  console.log(`runs: ${runs} rounds after 2 warm-up rounds`)
  console.log('')
  console.log('statement                             rows      min ms   median ms      max ms')
  for (const [index, [name]] of contenders.entries()) {
    const s = summary(times[index])
    console.log(`${name.padEnd(35)} ${String(rows[index]).padStart(5)}  ${format(s.min)}    ${format(s.median)}    ${format(s.max)}`)
  }
  console.log('')
  console.log('target: the class statement within 100 ms on a folder of 40 classrooms of 30 pupils')
  await without.close()
  await opened.close()
} finally {
  await harness.stop()
  fs.rmSync(base, { recursive: true, force: true })
}
