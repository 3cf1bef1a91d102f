// The SQL plug-in's answer to a pupil's tree read (every student_skill row of
// one pupil), against SQLite alone on the same file and the plug-in's own
// SELECT 1: what the rows' conversion to JSON costs. With --baseline, the
// test harness of another build answers the same statements, taking turns.
//
//   node bench/stats/rows_json.js [--runs 30] [--baseline /other/build/tests/velmora_harness]
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { startHarness } from './harness-client.js'
import { buildClassroom, format, summary } from './fixture.js'

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '30' }, baseline: { type: 'string' } },
})
const runs = Number(options.runs)
const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-rows-'))
const harnesses = [{ name: 'this build', harness: startHarness(path.join(base, 'a')) }]
try {
  // The statement of the page's tree read (ui/data/student-operations.js).
  const selectStudentSkillsQuery = 'SELECT * FROM student_skill WHERE student=$1 ORDER BY position'
  const dataFolder = path.join(base, 'data-folder')
  fs.mkdirSync(dataFolder)
  const { db, pupils } = await buildClassroom(dataFolder, 4)
  await db.getConnector().select('PRAGMA wal_checkpoint(TRUNCATE)')
  const file = path.join(dataFolder, 'data.sqlite')
  if (options.baseline) {
    const saved = process.env.VELMORA_HARNESS
    process.env.VELMORA_HARNESS = path.resolve(options.baseline)
    harnesses.push({ name: 'baseline', harness: startHarness(path.join(base, 'b')) })
    if (saved === undefined) delete process.env.VELMORA_HARNESS
    else process.env.VELMORA_HARNESS = saved
  }
  for (const h of harnesses) h.db = await h.harness.invoke('plugin:sql|load', { db: 'sqlite:' + file })
  const statements = [
    ['SELECT 1', 'SELECT 1 AS one', []],
    ["a pupil's tree", selectStudentSkillsQuery, [pupils[0]]],
  ]
  const times = harnesses.map(() => statements.map(() => []))
  const sizes = statements.map(() => 0)
  const rows = statements.map(() => 0)
  for (let round = -3; round < runs; round++)
    for (let k = 0; k < harnesses.length; k++) {
      const i = (k + round + 3) % harnesses.length // each round starts with the other one
      const h = harnesses[i]
      for (const [s, [, query, values]] of statements.entries()) {
        const start = process.hrtime.bigint()
        const answer = await h.harness.invoke('plugin:sql|select', { db: h.db, query, values })
        const ms = Number(process.hrtime.bigint() - start) / 1e6
        if (round >= 0) times[i][s].push(ms)
        rows[s] = answer.length
        sizes[s] = JSON.stringify(answer).length
      }
    }
  // SQLite alone: Python's sqlite3 (the system's library), the rows fetched, best and median of 30.
  const script = `
import json, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
out = []
for q, values in json.load(sys.stdin):
    params = {str(i + 1): v for i, v in enumerate(values)}
    t = []
    for _ in range(30):
        s = time.perf_counter()
        db.execute(q, params).fetchall()
        t.append((time.perf_counter() - s) * 1000)
    t.sort()
    out.append([t[0], t[15]])
print(json.dumps(out))
`
  const alone = JSON.parse(
    execFileSync('python3', ['-c', script, file], {
      input: JSON.stringify(statements.map(([, q, v]) => [q, v])),
      encoding: 'utf8',
    }),
  )
  console.log(`load average (1 min): ${os.loadavg()[0].toFixed(1)}; ${runs} rounds after 3 warm-up rounds, ms`)
  console.log('statement          rows   JSON bytes  program        min    median       max   SQLite alone best / median')
  for (const [s, [name]] of statements.entries())
    for (const [i, h] of harnesses.entries()) {
      const t = summary(times[i][s])
      console.log(
        `${name.padEnd(18)} ${String(rows[s]).padStart(4)} ${String(sizes[s]).padStart(11)}  ${h.name.padEnd(11)}` +
          `${format(t.min)}  ${format(t.median)}  ${format(t.max)}   ${alone[s][0].toFixed(2)} / ${alone[s][1].toFixed(2)}`,
      )
    }
  for (const [i, h] of harnesses.entries()) {
    const tree = summary(times[i][1]).median
    const one = summary(times[i][0]).median
    console.log(
      `${h.name}: tree read less SELECT 1 = ${(tree - one).toFixed(2)} ms, ${((tree - one) / alone[1][1]).toFixed(1)} × SQLite alone`,
    )
  }
} finally {
  for (const h of harnesses) await h.harness.stop()
  fs.rmSync(base, { recursive: true, force: true })
}
