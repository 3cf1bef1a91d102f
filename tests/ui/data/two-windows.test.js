// Two windows of Velmora on one data folder: this page, and another process
// on the same data.sqlite (other-window.js). Each window keeps its own copy
// of what it shows; what the other changed meanwhile must never be undone
// unseen, and a write that finds its record gone must say so.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { groupValidationReport } from '../../../ui/data/group-validation.js'
import { vanished } from '../../../ui/data/vanished-records.js'
import { databaseChangeCheck, watchOtherWindows } from '../../../ui/data/data-watch.js'
import { rememberStoredAssessment, writeAssessment } from '../../../ui/data/assessment-writes.js'
import { emit } from '../../../ui/shell/event.js'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { openFreshDatabase, smallModel, waitFor } from './data-test-kit.js'
import { openOtherWindow } from './other-window.js'

let db
let other
let classroomId
let pupils
let names
let skills

beforeAll(async () => {
  db = await openFreshDatabase()
  other = await openOtherWindow(SchoolDatabase.getDbFilePath())
})
afterAll(() => other.close())

beforeEach(async () => {
  classroomId = await db.createClassroom('Moyenne Section', 2026, smallModel)
  pupils = []
  for (const name of ['Anaïs', 'Bérénice', 'Côme']) pupils.push(await db.createStudent(classroomId, name))
  names = new Map(pupils.map((id, index) => [id, ['Anaïs', 'Bérénice', 'Côme'][index]]))
  const rows = await db.getConnector().select('SELECT id, title, depth FROM classroom_skill WHERE classroom = $1', [classroomId])
  skills = Object.fromEntries(rows.map((row) => [row.title, row.id]))
})

// What the other window does, through its own connection.
const otherDeletesPupil = async (id) => {
  await other.execute('DELETE FROM student_skill WHERE student = $1', [id])
  await other.execute('DELETE FROM student WHERE id = $1', [id])
}
const otherDeletesClassroom = async (id) => {
  await other.execute('DELETE FROM student_skill WHERE student IN (SELECT id FROM student WHERE classroom = $1)', [id])
  await other.execute('DELETE FROM student WHERE classroom = $1', [id])
  await other.execute('DELETE FROM classroom_skill WHERE classroom = $1', [id])
  await other.execute('DELETE FROM classroom WHERE id = $1', [id])
}

describe('a write for what the other window deleted', () => {
  it('changes no row, and what is gone is found from the widest', async () => {
    const [anais, berenice] = pupils
    await otherDeletesPupil(anais)
    expect(await db.updateStudentSkillOptions(anais, skills.Nommer, { valid: true })).toBe(false)
    await other.execute('DELETE FROM student_skill WHERE student = $1 AND id = $2', [berenice, skills.Prénom])
    const cases = [
      [{ classroomId, studentId: anais, studentNodeId: skills.Nommer }, vanished.studentGone],
      [{ classroomId, studentId: berenice, studentNodeId: skills.Prénom }, vanished.skillGone],
      [{ classroomId, studentId: berenice, studentNodeId: skills.Nommer }, null],
      [{ classroomId, open: true }, null],
    ]
    for (const [facts, found] of cases) expect(await db.whatIsGone(facts)).toBe(found)

    await other.execute('UPDATE classroom SET archived = 1 WHERE id = $1', [classroomId])
    expect(await db.whatIsGone({ classroomId, open: true })).toBe(vanished.classroomArchived)
    expect(await db.whatIsGone({ classroomId, studentId: berenice })).toBe(null)
    await otherDeletesClassroom(classroomId)
    expect(await db.whatIsGone({ classroomId, studentId: berenice })).toBe(vanished.classroomGone)
    expect(vanished.studentGone.reason).toBe("l'élève a été supprimé, peut-être dans une autre fenêtre")
  })

  it('validates a group pupil by pupil and says which were not written and why', async () => {
    const [anais, berenice, come] = pupils
    await db.validateSkillForGroup([come], skills.Nommer, { valid: true, obtainingMonth: 'Mars', comment: '' })
    await otherDeletesPupil(berenice)
    const group = { skillId: skills.Nommer, valid: true, obtainingMonth: 'Avril', comment: 'En groupe', picture: '' }
    const outcomes = await db.validateSkillForGroupOutcomes(pupils, skills.Nommer, group)
    expect(outcomes).toEqual(['written', 'gone', 'already-validated'])
    expect((await db.getStudentSkill(anais, skills.Nommer)).obtainingMonth).toBe('Avril')
    // Côme, already validated, stays so and counts; Bérénice is named, with why.
    expect(groupValidationReport(pupils, outcomes, names)).toEqual({
      message:
        'La compétence a été validée pour 2 élèves sur 3. Non validée pour : ' +
        "Bérénice (l'élève a été supprimé, peut-être dans une autre fenêtre).",
      failed: true,
    })

    // A classroom the other window deleted takes nothing, and the count says so.
    await otherDeletesClassroom(classroomId)
    const none = await db.validateSkillForGroupOutcomes(pupils, skills.Nommer, group)
    expect(none).toEqual(['gone', 'gone', 'gone'])
    expect(groupValidationReport(pupils, none, names).message).toMatch(
      /^La compétence n'a été validée pour aucun des 3 élèves\. Non validée pour : Anaïs \(/,
    )
    expect(groupValidationReport(pupils, ['written', 'already-validated', 'written'], names)).toEqual({
      message: 'La compétence a été validée pour 3 élèves.',
      failed: false,
    })
  })
})

describe('the Bilan of a pupil both windows show', () => {
  it("never writes over a text this window has not seen, and hands back the other's", async () => {
    const [anais] = pupils
    rememberStoredAssessment(anais, '')
    expect(await writeAssessment(anais, '<p>Parle en phrases</p>')).toEqual({ outcome: 'written' })
    // The other window read that text and added to it.
    await other.execute('UPDATE student SET evaluation = $1 WHERE id = $2', ['<p>Parle en phrases encore B</p>', anais])
    // This window's next key, and the ones queued behind it, are typed over the
    // old text: none of them is written.
    const typed = [writeAssessment(anais, '<p>Parle en phrases à</p>'), writeAssessment(anais, '<p>Parle en phrases à l</p>')]
    expect(await Promise.all(typed)).toEqual([{ outcome: 'changed', stored: '<p>Parle en phrases encore B</p>' }, { outcome: 'dropped' }])
    expect((await db.getStudent(anais)).evaluation).toBe('<p>Parle en phrases encore B</p>')
    // Built on what it now shows, the next key is written.
    expect(await writeAssessment(anais, '<p>Parle en phrases encore B, et A</p>')).toEqual({ outcome: 'written' })
    await otherDeletesPupil(anais)
    expect(await writeAssessment(anais, '<p>Parle en phrases encore B, et A.</p>')).toEqual({ outcome: 'gone' })
  })
})

describe("the skills editor's save", () => {
  it("sends only what was changed, so the other window's recolour and rename stay", async () => {
    const domain = skills.LANGAGE
    await other.execute("UPDATE classroom_skill SET options = json_set(options, '$.color', '#ff0000') WHERE id = $1", [domain])
    expect(await db.updateClassroomSkillChanges(domain, { title: 'LANGAGE ORAL' })).toBe(true)
    let node = await db.getClassroomSkill(domain)
    expect(node).toMatchObject({ title: 'LANGAGE ORAL', color: '#ff0000', icon: 'fa-solid fa-book' })
    expect((await db.getStudentSkill(pupils[0], domain)).title).toBe('LANGAGE ORAL')

    await other.execute('UPDATE classroom_skill SET title = $1 WHERE id = $2', ['LANGAGE ÉCRIT', domain])
    expect(await db.updateClassroomSkillChanges(domain, { color: '#00aa00' })).toBe(true)
    node = await db.getClassroomSkill(domain)
    expect(node).toMatchObject({ title: 'LANGAGE ÉCRIT', color: '#00aa00', icon: 'fa-solid fa-book' })

    await other.execute('DELETE FROM classroom_skill WHERE id = $1', [skills.Nommer])
    expect(await db.updateClassroomSkillChanges(skills.Nommer, { title: 'Nommer des objets' })).toBe(false)
    expect(await db.updateClassroomSkillChanges(skills.Nommer, {})).toBe(false)
  })
})

describe("the other window's commits", () => {
  it("are seen through data_version, this window's own writes are not", async () => {
    let told = 0
    const check = databaseChangeCheck(() => told++)
    await check()
    await db.renameStudent(pupils[0], 'Anaïs L.')
    await check()
    expect(told).toBe(0)
    await other.execute('UPDATE student SET name = $1 WHERE id = $2', ['Bérénice M.', pupils[1]])
    await Promise.all([check(), check(), check()])
    expect(told).toBe(1)
    await check()
    expect(told).toBe(1)
  })
})

describe('the data folder watched', () => {
  it("tells this window of the other window's commits and settings, never of its own writes", async () => {
    const folder = path.dirname(SchoolDatabase.getDbFilePath())
    let reloads = 0
    const settings = { dataPath: folder, reloadSettings: async () => reloads++ }
    let changes = 0
    const focus = new EventTarget()
    watchOtherWindows({ settings, databaseChanged: () => changes++, target: focus })
    await waitFor(() =>
      globalThis.__VELMORA_HARNESS__.calls.some((call) => call.cmd === 'watch_data_folder' && call.args.folder === folder),
    )
    await globalThis.__VELMORA_HARNESS__.settle()

    await db.renameStudent(pupils[0], 'Anaïs Lefèvre')
    await other.execute('UPDATE student SET name = $1 WHERE id = $2', ['Côme Durand', pupils[2]])
    await waitFor(() => changes > 0)
    expect(changes).toBe(1)
    fs.writeFileSync(path.join(folder, 'settings.json'), '{"schoolName": "École des Sources"}')
    await waitFor(() => reloads > 0)
    // Back in this window: both are read again.
    const before = reloads
    focus.dispatchEvent(new Event('focus'))
    await waitFor(() => reloads > before)
  })

  it("reads data_version again after a change told before the other window's commit could be seen", async () => {
    // The other window's commit is in the WAL before its readers can see it
    // (the shared index is updated after, in memory no monitor sees): the
    // only event of a one-page commit may come first. Here the event is sent
    // by hand, on a folder the real watch finds nothing in.
    const settings = { dataPath: fs.mkdtempSync(path.join(os.tmpdir(), 'watch-')), reloadSettings: async () => {} }
    let changes = 0
    watchOtherWindows({ settings, databaseChanged: () => changes++, target: new EventTarget() })
    await globalThis.__VELMORA_HARNESS__.settle()
    await emit('data-folder-changed', { file: 'data.sqlite-wal' })
    await waitFor(() => globalThis.__VELMORA_HARNESS__.delivered.some((d) => d.event.payload?.file === 'data.sqlite-wal'))
    await globalThis.__VELMORA_HARNESS__.settle()
    await other.execute('UPDATE student SET name = $1 WHERE id = $2', ['Anaïs Roux', pupils[0]])
    await waitFor(() => changes > 0, 5000)
    expect(changes).toBe(1)
  })
})
