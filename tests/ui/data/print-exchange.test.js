import fs from 'node:fs'
import path from 'node:path'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { appConfigDir } from '../../../ui/shell/path.js'
import { DataFiles } from '../../../ui/data/data-files.js'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { useSettingsStore } from '../../../ui/data/settings-store.js'
import { useSchoolStore } from '../../../ui/data/school-store.js'
import { answerPrintData, noSelectionText, refusedSettingsText, storeReceivedSettings } from '../../../ui/data/print-exchange.js'
import { closeSchoolDatabase, loggedRecords, smallModel, startRecording, tempFolder, waitFor } from './data-test-kit.js'

const digest = 'A'.repeat(64)
let settings
let school
let dataFolder
let settingsFile
let shown
const notifyError = (text) => shown.push(text)
const sentPrintData = () =>
  globalThis.__VELMORA_HARNESS__
    .emitted()
    .filter((args) => args.event === 'print-data')
    .map((args) => args.payload)

// A data folder that holds the teacher's own settings, loaded as at start-up.
beforeEach(async () => {
  const configDir = await appConfigDir()
  fs.rmSync(configDir, { recursive: true, force: true })
  fs.mkdirSync(configDir, { recursive: true })
  dataFolder = tempFolder()
  settingsFile = path.join(dataFolder, 'settings.json')
  fs.writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: dataFolder }))
  fs.writeFileSync(settingsFile, JSON.stringify({ schoolName: 'École des Lilas', endPeriod: 'Juin', password: digest }, null, 2))
  DataFiles.dataPath = ''
  setActivePinia(createPinia())
  settings = useSettingsStore()
  school = useSchoolStore()
  await settings.loadConfig()
  shown = []
  startRecording()
})
afterEach(() => closeSchoolDatabase())

describe('"save-settings"', () => {
  it.each([
    ['null', null],
    ['a list', [{ schoolName: 'Autre' }]],
    ['a text', '{"schoolName":"Autre"}'],
    ['a number', 42],
    ['nothing', undefined],
  ])('refuses %s with a red notice and leaves settings.json as it is', async (_, payload) => {
    const before = fs.readFileSync(settingsFile, 'utf8')
    const held = settings.settings
    expect(storeReceivedSettings(payload, { settings, notifyError })).toBe(false)
    expect(shown).toEqual([refusedSettingsText])
    expect(settings.settings).toBe(held)
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(fs.readFileSync(settingsFile, 'utf8')).toBe(before)
  })

  it('takes the print options only, checked, into the current settings', async () => {
    const sent = {
      endPeriod: 'Février',
      coverItems: [{ item: 'student', label: 'Élève', show: true }],
      showLegend: 'non',
      schoolName: 'Autre',
      password: '',
      mine: [1, 2],
    }
    expect(storeReceivedSettings(sent, { settings, notifyError })).toBe(true)
    const expected = {
      schoolName: 'École des Lilas',
      endPeriod: 'Février',
      password: digest,
      coverItems: [{ item: 'student', label: 'Élève', show: true }],
    }
    expect(settings.settings).toEqual(expected)
    await waitFor(() => fs.readFileSync(settingsFile, 'utf8') === JSON.stringify(expected, null, 2))
    expect(shown).toEqual([])
    expect((await loggedRecords()).map(({ level, message }) => ({ level, message }))).toEqual([
      { level: 4, message: '"save-settings": settings left out: showLegend, schoolName, password, mine' },
    ])
  })

  it('keeps every setting, the password first, for an empty object', async () => {
    const before = fs.readFileSync(settingsFile, 'utf8')
    expect(storeReceivedSettings({}, { settings, notifyError })).toBe(false)
    expect(settings.usePassword).toBe(true)
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(fs.readFileSync(settingsFile, 'utf8')).toBe(before)
  })

  it('refuses settings sent before the settings were loaded, writing nothing', async () => {
    const before = fs.readFileSync(settingsFile, 'utf8')
    setActivePinia(createPinia())
    const notLoaded = useSettingsStore()
    expect(storeReceivedSettings({ endPeriod: 'Mars' }, { settings: notLoaded, notifyError })).toBe(false)
    expect(shown).toEqual([refusedSettingsText])
    expect(notLoaded.settings).toEqual({})
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(fs.readFileSync(settingsFile, 'utf8')).toBe(before)
  })
})

describe('"get-print-data"', () => {
  it('says that nothing is selected, and sends nothing, while no pupil is current', async () => {
    school.currentClassroom = 'c1'
    for (const student of [undefined, null, '']) {
      school.currentStudent = student
      await answerPrintData({ school, settings, notifyError })
    }
    expect(shown).toEqual([noSelectionText, noSelectionText, noSelectionText])
    expect(sentPrintData()).toEqual([])
  })

  it('answers with the pupil, the current classroom, the tree and the settings of the moment', async () => {
    const db = await SchoolDatabase.get()
    const classroomId = await db.createClassroom('Petite Section A', 2025, smallModel)
    const studentId = await db.createStudent(classroomId, 'Alice')
    school.currentClassroom = classroomId
    school.currentStudent = studentId
    await answerPrintData({ school, settings, notifyError })
    await waitFor(() => sentPrintData().length === 1)
    const [data] = sentPrintData()
    expect(Object.keys(data)).toEqual(['student', 'classroom', 'skills', 'settings', 'dataPath'])
    expect(data.student).toMatchObject({ id: studentId, name: 'Alice', classroom: classroomId })
    expect(data.classroom).toMatchObject({ id: classroomId, name: 'Petite Section A', startYear: 2025 })
    expect(data.skills.map((d) => d.title)).toEqual(['LANGAGE', 'NOMBRES'])
    expect(data.settings).toEqual({ schoolName: 'École des Lilas', endPeriod: 'Juin', password: digest })
    expect(data.dataPath).toBe(dataFolder)
    expect(shown).toEqual([])
  })

  it('sends the known settings only, within the nesting the bridge carries', async () => {
    const db = await SchoolDatabase.get()
    const classroomId = await db.createClassroom('Petite Section A', 2025, smallModel)
    school.currentClassroom = classroomId
    school.currentStudent = await db.createStudent(classroomId, 'Alice')
    // As read from a damaged settings.json: junk nested far deeper than the
    // bridge's 512 levels under a key of its own and in a cover item.
    const deep = JSON.parse('{"inner":'.repeat(1000) + '{}' + '}'.repeat(1000))
    settings.settings.mine = deep
    settings.settings.coverItems = [{ item: 'student', label: 'Élève', show: true, extra: deep }]
    const sentBefore = sentPrintData().length
    await answerPrintData({ school, settings, notifyError })
    await waitFor(() => sentPrintData().length === sentBefore + 1)
    expect(sentPrintData().at(-1).settings).toEqual({
      schoolName: 'École des Lilas',
      endPeriod: 'Juin',
      password: digest,
      coverItems: [{ item: 'student', label: 'Élève', show: true }],
    })
    expect(shown).toEqual([])
  })

  it.each([
    ['another pupil of another classroom', (other) => other],
    ['nothing', () => ({ student: null, classroom: null })],
  ])('answers for the pupil current at the request when the teacher picks %s meanwhile', async (_, next) => {
    const db = await SchoolDatabase.get()
    const classroomA = await db.createClassroom('Petite Section A', 2025, smallModel)
    const alice = await db.createStudent(classroomA, 'Alice')
    const classroomB = await db.createClassroom('Moyenne Section B', 2024, smallModel)
    const bob = await db.createStudent(classroomB, 'Bob')
    const picked = next({ student: bob, classroom: classroomB })
    school.currentClassroom = classroomA
    school.currentStudent = alice
    const sentBefore = sentPrintData().length
    const answered = answerPrintData({ school, settings, notifyError })
    school.currentStudent = picked.student
    school.currentClassroom = picked.classroom
    await answered
    await waitFor(() => sentPrintData().length === sentBefore + 1)
    const data = sentPrintData().at(-1)
    expect(data.student).toMatchObject({ id: alice, name: 'Alice' })
    expect(data.classroom).toMatchObject({ id: classroomA, name: 'Petite Section A' })
    expect(shown).toEqual([])
  })
})
