// The page's side of a data-folder move: the database written whole and
// closed before anything moves, no write into the data folder until the
// relaunch, the folder open again when the move is refused, and a start-up
// that stops before any database when an interrupted move is still recorded.
import fs from 'node:fs'
import path from 'node:path'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { invoke } from '../../../ui/shell/invoke.js'
import { appConfigDir } from '../../../ui/shell/path.js'
import { DataFiles, movingText } from '../../../ui/data/data-files.js'
import { moveDataFolder } from '../../../ui/data/data-move.js'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { useSettingsStore } from '../../../ui/data/settings-store.js'
import { closeSchoolDatabase, notifiedErrors, startRecording, tempFolder } from './data-test-kit.js'

let folder
beforeEach(async () => {
  await closeSchoolDatabase()
  SchoolDatabase.reopenAfterMove()
  DataFiles.reopenAfterMove()
  folder = tempFolder()
  DataFiles.setDataPath(folder)
  await SchoolDatabase.initPath(folder)
  startRecording()
})
afterEach(async () => {
  SchoolDatabase.reopenAfterMove()
  DataFiles.reopenAfterMove()
  await closeSchoolDatabase()
})

describe('closing the data folder for a move', () => {
  it('writes the log into the database, leaves no companion file and refuses every write until reopened', async () => {
    const school = await SchoolDatabase.get()
    const db = school.getConnector()
    await db.execute('CREATE TABLE result (pupil TEXT)')
    await db.execute("INSERT INTO result VALUES ('Léa'), ('Noé')")
    // Sent without waiting, as a result saved just before the move is.
    const lastSave = db.execute("INSERT INTO result VALUES ('Inès')")
    expect(fs.existsSync(path.join(folder, 'data.sqlite-wal'))).toBe(true)

    await SchoolDatabase.closeForMove()
    DataFiles.closeForMove()
    await lastSave
    expect(fs.readdirSync(folder).sort()).toEqual(['data.sqlite'])

    await expect(SchoolDatabase.get()).rejects.toThrow(movingText)
    await expect(school.getClassrooms(false)).rejects.toThrow(movingText)
    await expect(DataFiles.saveSettingsFile(folder, { schoolName: 'Perdu' })).rejects.toThrow(movingText)
    await expect(DataFiles.createDirectory(DataFiles.picturesFolder)).rejects.toThrow(movingText)
    expect(fs.readdirSync(folder)).toEqual(['data.sqlite'])
    expect(await notifiedErrors()).toEqual([movingText])

    // A move that is refused opens the same database again.
    SchoolDatabase.reopenAfterMove()
    DataFiles.reopenAfterMove()
    const reopened = (await SchoolDatabase.get()).getConnector()
    expect(await reopened.select('SELECT group_concat(pupil) AS pupils FROM result')).toEqual([{ pupils: 'Léa,Noé,Inès' }])
    await DataFiles.createDirectory(DataFiles.picturesFolder)
    expect(fs.existsSync(path.join(folder, 'pictures'))).toBe(true)
  })

  it('waits for an opening under way, then leaves no connection and no companion file', async () => {
    // A new file: the opening creates the schema, several statements long.
    const opening = SchoolDatabase.get()
    await SchoolDatabase.closeForMove()
    expect(fs.readdirSync(folder)).toEqual(['data.sqlite'])
    expect(SchoolDatabase.instance).toBe(null)
    // The plug-in holds no connection to the file any more.
    const url = `sqlite:${path.join(folder, 'data.sqlite')}`
    await expect(invoke('plugin:sql|select', { db: url, query: 'SELECT 1', values: [] })).rejects.toMatch('not loaded')
    // Whoever waited for the opening gets the closed connection.
    await expect((await opening).getClassrooms(false)).rejects.toThrow(movingText)
    await expect(SchoolDatabase.get()).rejects.toThrow(movingText)
    expect(fs.readdirSync(folder)).toEqual(['data.sqlite'])
  })

  it('waits for the settings and configuration writes already sent', async () => {
    const settingsFile = path.join(folder, 'settings.json')
    const configFile = path.join(await appConfigDir(), 'config.json')
    fs.mkdirSync(path.dirname(configFile), { recursive: true })
    const sent = Promise.allSettled([
      DataFiles.saveSettingsFile(folder, { schoolName: 'École des Lilas' }),
      DataFiles.initConfigFile(folder),
      // One that fails does not stop the close.
      DataFiles.saveSettingsFile(path.join(folder, 'absent'), {}),
    ])
    await DataFiles.closeForMove()
    expect(JSON.parse(fs.readFileSync(settingsFile, 'utf8'))).toEqual({ schoolName: 'École des Lilas' })
    expect(JSON.parse(fs.readFileSync(configFile, 'utf8'))).toEqual({ dataPath: folder })
    expect(DataFiles.pendingWrites.size).toBe(0)
    await sent
    fs.rmSync(configFile)
  })

  it('opens the data folder again when move_data rejects, and passes the rejection on', async () => {
    // The harness has no move_data: its rejection stands for a refused move.
    const db = (await SchoolDatabase.get()).getConnector()
    await db.execute('CREATE TABLE result (pupil TEXT)')
    await expect(moveDataFolder(folder, tempFolder())).rejects.toBeTruthy()
    expect(SchoolDatabase.closedForMove).toBe(false)
    expect(DataFiles.closedForMove).toBe(false)
    expect(await (await SchoolDatabase.get()).getConnector().select('SELECT count(*) AS n FROM result')).toEqual([{ n: 0 }])
  })
})

describe('an interrupted move still recorded at start-up', () => {
  it('stops the start-up with both folders named, before any database is opened or created', async () => {
    const configDir = await appConfigDir()
    fs.rmSync(configDir, { recursive: true, force: true })
    fs.mkdirSync(configDir, { recursive: true })
    const target = tempFolder()
    // settings.json had moved, the database had not, and the target is out of reach.
    fs.writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: folder }))
    fs.writeFileSync(
      path.join(configDir, 'data-move.json'),
      JSON.stringify({ source: folder, target, asideFolder: '', setAside: [], moved: ['settings.json', 'data.sqlite'] }),
    )
    fs.rmSync(path.join(folder, 'data.sqlite'), { force: true })
    setActivePinia(createPinia())
    const store = useSettingsStore()
    await closeSchoolDatabase()

    await expect(store.loadConfig()).rejects.toThrow("Impossible d'initialiser la configuration")
    const message =
      `Le déplacement des données de « ${folder} » vers « ${target} » a été interrompu et n'a pu être ni terminé ni annulé. ` +
      "Rien n'a été effacé : rendez ces deux répertoires accessibles (disque branché), puis relancez Velmora."
    expect(await notifiedErrors()).toEqual([message, "Impossible d'initialiser la configuration"])
    expect(fs.readdirSync(folder)).toEqual([])
    expect(fs.readdirSync(configDir).sort()).toEqual(['config.json', 'data-move.json'])
    expect(SchoolDatabase.instance).toBe(null)
    fs.rmSync(configDir, { recursive: true, force: true })
  })
})
