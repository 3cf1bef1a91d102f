// A process killed in the middle of its writes: the page's data layer creates a
// classroom from the "Petite Section" model and a list of pupils through a
// second harness process that ends itself with SIGKILL after its Nth write to
// the database's write-ahead log (build/velmora_kill_after_write.so, preloaded),
// as a kill or a power cut would end the program. The file is then opened again
// through the suite's own harness, as the next start would: every classroom
// and every pupil in it is whole (all 112 nodes) or absent.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { defaultCurricula } from '../../../ui/data/curricula.js'
import { closeSchoolDatabase, tempFolder } from './data-test-kit.js'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
const harnessBinary = process.env.VELMORA_HARNESS ?? path.join(root, 'build/tests/velmora_harness')
const preload = path.join(root, 'build/velmora_kill_after_write.so')
const model = defaultCurricula['Petite Section']
const nodeCount = 112
const pupils = Array.from({ length: 25 }, (_, i) => `Élève ${String(i + 1).padStart(2, '0')}`)

// A harness of its own that kills itself after its `killAfter`th write to the
// write-ahead log; its bridge object, and a promise of how it ended. Only the
// SQL calls go to it: the log and the events of the errors the kill causes go
// to the suite's harness, as they would reach a page that outlived its process.
function killableHarness(killAfter, note) {
  const child = spawn(harnessBinary, [], {
    env: {
      ...process.env,
      LD_PRELOAD: preload,
      VELMORA_KILL_AFTER_WRITE: String(killAfter),
      VELMORA_KILL_WRITES_TO: 'data.sqlite-wal',
      VELMORA_KILL_NOTE: note,
    },
    stdio: ['pipe', 'pipe', 'inherit'],
  })
  // Lines sent while the process dies find no reader.
  child.stdin.on('error', () => {})
  const pending = new Map()
  let nextId = 1
  let ended = null
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      ended = `the harness ended (${signal ?? code})`
      for (const { reject } of pending.values()) reject(new Error(ended))
      pending.clear()
      resolve(signal)
    }),
  )
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line)
    if (message.type !== 'reply') return
    const waiting = pending.get(message.id)
    pending.delete(message.id)
    if (waiting) message.ok ? waiting.resolve(message.value) : waiting.reject(message.error)
  })
  const own = globalThis.__VELMORA_INTERNALS__
  const invoke = (cmd, args = {}) => {
    if (!cmd.startsWith('plugin:sql|')) return own.invoke(cmd, args)
    if (ended) return Promise.reject(new Error(ended))
    const id = nextId++
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject })
      child.stdin.write(JSON.stringify({ id, cmd, args, window: 'main' }) + '\n')
    })
  }
  return { internals: { ...own, invoke }, exited, child }
}

// The teacher's work, through `internals`, until the process is killed: the
// classroom from the wizard, one pupil, then a list of pupils, as "Ajouter une
// liste d'élève" writes it.
async function workUntilKilled(folder, harness) {
  const own = globalThis.__VELMORA_INTERNALS__
  globalThis.__VELMORA_INTERNALS__ = harness.internals
  // The creations the kill cuts short write their causes to the console.
  const quiet = vi.spyOn(console, 'error').mockImplementation(() => {})
  try {
    SchoolDatabase.instance = null
    await SchoolDatabase.initPath(folder)
    const db = await SchoolDatabase.get()
    const classroomId = await db.createClassroom('Petite Section', 2025, model)
    // One pupil, then the list.
    await db.createStudent(classroomId, 'Zoé')
    await db.createStudents(classroomId, pupils)
  } catch {
    // The kill rejects whatever was on its way.
  } finally {
    quiet.mockRestore()
    globalThis.__VELMORA_INTERNALS__ = own
    SchoolDatabase.instance = null
    SchoolDatabase.path = undefined
  }
  if (harness.child.exitCode === null && harness.child.signalCode === null) harness.child.stdin.end()
  return harness.exited
}

afterEach(() => closeSchoolDatabase())

describe('a process killed while it writes', () => {
  it.each([3, 20, 50, 200, 350, 500])(
    'leaves every classroom and pupil whole or absent (killed after write %i)',
    async (killAfter) => {
      expect(fs.existsSync(preload), `${preload} is built with the tests`).toBe(true)
      const folder = tempFolder()
      const note = path.join(folder, 'kill-note')
      const signal = await workUntilKilled(folder, killableHarness(killAfter, note))
      expect(signal).toBe('SIGKILL')
      expect(fs.readFileSync(note, 'utf8')).toMatch(new RegExp(` ${killAfter}\\n$`))

      // The next start opens the file.
      await SchoolDatabase.initPath(folder)
      const sql = (await SchoolDatabase.get()).getConnector()
      const classrooms = await sql.select(
        'SELECT classroom.id, (SELECT COUNT(*) FROM classroom_skill WHERE classroom = classroom.id) AS nodes FROM classroom',
      )
      for (const classroom of classrooms) expect(classroom.nodes).toBe(nodeCount)
      const students = await sql.select(
        'SELECT student.name, (SELECT COUNT(*) FROM student_skill WHERE student = student.id) AS nodes FROM student',
      )
      for (const student of students) expect([student.name, student.nodes]).toEqual([student.name, nodeCount])
      const strays = await sql.select('SELECT COUNT(*) AS n FROM student_skill WHERE student NOT IN (SELECT id FROM student)')
      expect(strays[0].n).toBe(0)
      const integrity = await sql.select('PRAGMA integrity_check')
      expect(integrity).toEqual([{ integrity_check: 'ok' }])
    },
    60000,
  )
})
