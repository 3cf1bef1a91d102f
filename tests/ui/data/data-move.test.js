// The page's side of a data-folder move: the database written whole and
// closed before anything moves, no write into the data folder until the
// relaunch, the folder open again when the move is refused, and a start-up
// that stops before any database when an interrupted move is still recorded.
import fs from 'node:fs'
import path from 'node:path'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { listen } from '../../../ui/shell/event.js'
import { invoke } from '../../../ui/shell/invoke.js'
import { internals } from '../../../ui/shell/internals.js'
import { watchDataFolder } from '../../../ui/shell/commands.js'
import { appConfigDir } from '../../../ui/shell/path.js'
import { DataFiles, movingText } from '../../../ui/data/data-files.js'
import { moveDataFolder, startRefusal, startRefusalText } from '../../../ui/data/data-move.js'
import { dataFolderChangedEvent, watchOtherWindows } from '../../../ui/data/data-watch.js'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { useSettingsStore } from '../../../ui/data/settings-store.js'
import { closeSchoolDatabase, notifiedErrors, startRecording, tempFolder, waitFor } from './data-test-kit.js'
import { openOtherWindow } from './other-window.js'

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

describe('the data folder watched while it moves', () => {
  const entries = ['data.sqlite', 'settings.json']
  let stopWatching
  afterEach(async () => {
    // The watch goes to an empty folder, so the next cases hear nothing of it.
    await stopWatching?.()
    await watchDataFolder(tempFolder())
  })

  it("shows nothing for the move's own changes, and tells of the other window's commits once the move is undone", async () => {
    const db = (await SchoolDatabase.get()).getConnector()
    await db.execute('CREATE TABLE result (pupil TEXT)')
    await db.execute("INSERT INTO result VALUES ('Léa')")
    fs.writeFileSync(path.join(folder, 'settings.json'), '{}')
    const told = []
    stopWatching = await listen(dataFolderChangedEvent, (event) => told.push(event.payload.file))
    let changes = 0
    const settings = { dataPath: folder, reloadSettings: async () => false }
    watchOtherWindows({ settings, databaseChanged: () => changes++, target: null })
    await waitFor(() => globalThis.__VELMORA_HARNESS__.calls.some((call) => call.cmd === 'watch_data_folder'))
    await globalThis.__VELMORA_HARNESS__.settle()

    // What move_data does to the folder before it gives up: the database
    // settled through a connection of its own, then the entries renamed away
    // and back.
    await DataFiles.closeForMove()
    await SchoolDatabase.closeForMove()
    const settling = await openOtherWindow(SchoolDatabase.getDbFilePath())
    await settling.select('PRAGMA wal_checkpoint(TRUNCATE)')
    await settling.close()
    const away = tempFolder()
    for (const name of entries) fs.renameSync(path.join(folder, name), path.join(away, name))
    for (const name of entries) fs.renameSync(path.join(away, name), path.join(folder, name))
    await waitFor(() => entries.every((name) => told.includes(name)))
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(await notifiedErrors()).toEqual([])
    expect(changes).toBe(0)

    SchoolDatabase.reopenAfterMove()
    DataFiles.reopenAfterMove()
    const other = await openOtherWindow(SchoolDatabase.getDbFilePath())
    try {
      await other.execute("INSERT INTO result VALUES ('Noé')")
      await waitFor(() => changes > 0)
      expect(changes).toBe(1)
      const rows = await (await SchoolDatabase.get()).getConnector().select('SELECT group_concat(pupil) AS pupils FROM result')
      expect(rows).toEqual([{ pupils: 'Léa,Noé' }])
      expect(await notifiedErrors()).toEqual([])
    } finally {
      await other.close()
    }
  })
})

describe('an interrupted move still recorded at start-up', () => {
  let configDir
  let target
  beforeEach(async () => {
    configDir = await appConfigDir()
    fs.rmSync(configDir, { recursive: true, force: true })
    fs.mkdirSync(configDir, { recursive: true })
    target = tempFolder()
    // settings.json had moved, the database had not, and the target is out of reach.
    fs.writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: folder }))
    fs.writeFileSync(
      path.join(configDir, 'data-move.json'),
      JSON.stringify({ source: folder, target, asideFolder: '', setAside: [], moved: ['settings.json', 'data.sqlite'] }),
    )
    fs.rmSync(path.join(folder, 'data.sqlite'), { force: true })
    setActivePinia(createPinia())
    await closeSchoolDatabase()
  })
  afterEach(() => {
    delete internals().facts.dataFolderRefusal
    fs.rmSync(configDir, { recursive: true, force: true })
  })

  async function expectStartStopped(message) {
    await expect(useSettingsStore().loadConfig()).rejects.toThrow("Impossible d'initialiser la configuration")
    expect(await notifiedErrors()).toEqual([message, "Impossible d'initialiser la configuration"])
    expect(fs.readdirSync(folder)).toEqual([])
    expect(fs.readdirSync(configDir).sort()).toEqual(['config.json', 'data-move.json'])
    expect(SchoolDatabase.instance).toBe(null)
  }

  it('stops the start-up with the cause the native side gives, before any database is opened or created', async () => {
    const refusal = {
      cause: 'other-window',
      detail: 'Un déplacement des données interrompu est enregistré, et une autre fenêtre de Velmora est ouverte.',
      journal: path.join(configDir, 'data-move.json'),
      configFile: path.join(configDir, 'config.json'),
      dataFolder: folder,
      source: folder,
      target,
    }
    internals().facts.dataFolderRefusal = refusal
    expect(startRefusal()).toEqual(refusal)
    await expectStartStopped(startRefusalText(refusal).paragraphs.join(' '))
  })

  it('stops it too for a journal the native side did not report, naming it and both folders', async () => {
    expect(startRefusal()).toBe(null)
    const journal = path.join(configDir, 'data-move.json')
    await expectStartStopped(
      `Le déplacement des données de « ${folder} » vers « ${target} » n'est pas terminé (journal « ${journal} »). ` +
        "Rien n'a été effacé : fermez les autres fenêtres de Velmora, puis relancez Velmora.",
    )
  })
})

describe('the refused start as the window says it', () => {
  const base = {
    journal: '/c/fr.velmora-app/data-move.json',
    configFile: '/c/fr.velmora-app/config.json',
    dataFolder: '/home/léa/Mes données',
    source: '/home/léa/Mes données',
    target: '/media/Clé USB',
    detail: 'le détail',
  }
  it.each([
    ['other-window', 'une autre fenêtre de Velmora est ouverte', 'Fermez toutes les autres fenêtres de Velmora'],
    ['no-lock', "ne peut vérifier qu'aucune autre fenêtre", 'Fermez toutes les autres fenêtres de Velmora'],
    ['move-stuck', "n'a pu être ni terminé ni annulé", 'Rendez ces deux répertoires accessibles (disque branché)'],
    ['journal-damaged', 'est abîmé', 'supprimez le journal « /c/fr.velmora-app/data-move.json »'],
    ['journal-unreadable', 'est illisible', 'faites-le nommer par le fichier de configuration « /c/fr.velmora-app/config.json »'],
    [
      'config-unreadable',
      'le fichier de configuration « /c/fr.velmora-app/config.json » ne peut être lu',
      'Remplacez ce fichier par un fichier ordinaire',
    ],
  ])('%s: says what happened, names both folders, and what to do', (cause, happened, todo) => {
    const text = startRefusalText({ ...base, cause })
    const all = text.paragraphs.join(' ')
    expect(text.title).toBe('Velmora ne peut pas ouvrir les données')
    expect(all).toContain(happened)
    expect(all).toContain('« /home/léa/Mes données »')
    expect(all).toContain('« /media/Clé USB »')
    expect(all).toContain(todo)
    expect(all).toMatch(/cliquez sur « Relancer Velmora »\.$/)
    expect(text.journal).toBe(base.journal)
    expect(text.detail).toBe('le détail')
  })

  it('names the configured folder when an unreadable journal names none', () => {
    const all = startRefusalText({ ...base, cause: 'journal-unreadable', source: '', target: '' }).paragraphs.join(' ')
    expect(all).toContain('Les données se trouvent dans « /home/léa/Mes données » ou dans le répertoire choisi pour le déplacement.')
  })
})
