import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfigDir } from '../../../ui/shell/path.js'
import { DataFiles } from '../../../ui/data/data-files.js'
import { defaultSettings } from '../../../ui/data/default-settings.js'
import { damagedSettingText, maxTextLength } from '../../../ui/data/settings-check.js'
import { SchoolDatabase } from '../../../ui/data/school-database.js'
import { maxSettingsFileBytes, notRegularSettingsText, unusableSettingsText, useSettingsStore } from '../../../ui/data/settings-store.js'
import { closeSchoolDatabase, notifiedErrors, startRecording, tempFolder, waitFor } from './data-test-kit.js'

const defaultsText = JSON.stringify(defaultSettings, null, 2)
const read = (file) => fs.readFileSync(file, 'utf8')
const write = (file, text) => fs.writeFileSync(file, text)

let configDir
let store

// Every case starts as a first run: no application configuration folder.
beforeEach(async () => {
  configDir = await appConfigDir()
  fs.rmSync(configDir, { recursive: true, force: true })
  DataFiles.dataPath = ''
  setActivePinia(createPinia())
  store = useSettingsStore()
  startRecording()
})
afterEach(() => closeSchoolDatabase())

// A later start of the application: a new page with a new store.
async function restart() {
  await closeSchoolDatabase()
  setActivePinia(createPinia())
  store = useSettingsStore()
  await store.loadConfig()
}

function givenConfig(dataPath, settingsText) {
  fs.mkdirSync(configDir, { recursive: true })
  write(path.join(configDir, 'config.json'), JSON.stringify({ dataPath }))
  if (settingsText !== undefined) write(path.join(dataPath, 'settings.json'), settingsText)
}

describe('first run and later runs', () => {
  it('sets up the configuration folder as the data folder at the very first run', async () => {
    expect(fs.existsSync(configDir)).toBe(false)
    expect(await store.readConfig()).toBe(true)
    expect(store.dataPath).toBe(configDir)
    expect(fs.statSync(path.join(configDir, 'pictures')).isDirectory()).toBe(true)
    expect(read(path.join(configDir, 'config.json'))).toBe(`{\n  "dataPath": ${JSON.stringify(configDir)}\n}`)
    expect(read(path.join(configDir, 'settings.json'))).toBe(defaultsText)
    expect(defaultsText.startsWith('{\n  "schoolName": "École Maternelle",\n  "schoolPicture": "",')).toBe(true)
    expect(defaultsText.endsWith('  "password": "",\n  "help": {}\n}')).toBe(true)
    expect(store.settings).toEqual(defaultSettings)
    expect(Object.keys(JSON.parse(defaultsText))).toEqual([
      'schoolName',
      'schoolPicture',
      'showCover',
      'showLegend',
      'showEvaluation',
      'printModel',
      'startPeriod',
      'endPeriod',
      'showProgression',
      'signatureDirection',
      'directionName',
      'signatureTeacher',
      'teacherName',
      'signatureGrayFilter',
      'coverDecoration',
      'coverItems',
      'password',
      'help',
    ])
    expect(defaultSettings.coverItems.map((c) => Object.values(c))).toEqual([
      ['title', 'Titre', true],
      ['school', 'École', true],
      ['school_picture', 'Photo', true],
      ['classroom', 'Classe', true],
      ['student', 'Élève', true],
      ['year', 'Annéee', true],
    ])
    expect(fs.existsSync(path.join(configDir, 'config.json.bak'))).toBe(false)

    setActivePinia(createPinia())
    store = useSettingsStore()
    await store.loadConfig()
    expect(DataFiles.dataPath).toBe(configDir + '/')
    expect(SchoolDatabase.getDbFilePath()).toBe(path.join(configDir, 'data.sqlite'))
    const db = (await SchoolDatabase.get()).getConnector()
    expect(await db.select('SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }])
    expect((await db.select("SELECT name FROM sqlite_master WHERE type = 'table'")).length).toBe(5)
    expect(await notifiedErrors()).toEqual([])
  })

  it('takes the data folder from config.json and the settings as read, unknown keys kept', async () => {
    const dataFolder = tempFolder()
    const own = { schoolName: 'École des Lilas', password: 'AB12', mine: { keep: [1, 2] } }
    givenConfig(dataFolder, JSON.stringify(own))
    expect(await store.readConfig()).toBe(false)
    await restart()
    expect(store.dataPath).toBe(dataFolder)
    expect(DataFiles.dataPath).toBe(dataFolder + '/')
    expect(store.settings).toEqual(own)
    expect(store.usePassword).toBe(true)
    expect(fs.existsSync(path.join(dataFolder, 'data.sqlite'))).toBe(true)
    await store.saveSettings()
    expect(read(path.join(dataFolder, 'settings.json'))).toBe(JSON.stringify(own, null, 2))
  })

  it.each([
    ['invalid JSON', '{"dataPath": "/somewhere/else"'],
    ['JSON null', 'null'],
    ['a JSON number', '42'],
  ])('keeps an unreadable config.json (%s) as config.json.bak and loads the user settings beside it', async (_, bad) => {
    fs.mkdirSync(configDir, { recursive: true })
    write(path.join(configDir, 'config.json'), bad)
    const own = JSON.stringify({ schoolName: 'École du Parc', help: { createClassroom: false } }, null, 2)
    write(path.join(configDir, 'settings.json'), own)
    await store.loadConfig()
    expect(read(path.join(configDir, 'config.json.bak'))).toBe(bad)
    expect(JSON.parse(read(path.join(configDir, 'config.json')))).toEqual({ dataPath: configDir })
    expect(read(path.join(configDir, 'settings.json'))).toBe(own)
    expect(store.settings).toEqual(JSON.parse(own))
    expect(store.showHelp('createClassroom')).toBe(false)
    expect(store.showHelp('quickAddSkillGroup')).toBe(true)
  })

  it('writes the defaults for a missing settings.json without anyone waiting', async () => {
    const dataFolder = tempFolder()
    givenConfig(dataFolder)
    await store.loadConfig()
    expect(store.settings).toEqual(defaultSettings)
    await waitFor(() => fs.existsSync(path.join(dataFolder, 'settings.json')))
    expect(read(path.join(dataFolder, 'settings.json'))).toBe(defaultsText)
  })

  // A file of exactly the limit is read; one byte more is refused unread.
  const atLimit = Buffer.from('{"schoolName": "École des Lilas"}'.padEnd(maxSettingsFileBytes - 2, ' ') + '\n')
  it.each([
    ['not JSON', Buffer.from('{"schoolName": "École des Lilas", "password": "AB'), false],
    ['not UTF-8', Buffer.from([0xff, 0xfe, 0x7b, 0x00]), false],
    ['JSON null', Buffer.from('null'), false],
    ['a JSON list', Buffer.from('["École des Lilas"]'), false],
    ['a NUL byte', Buffer.from('{"schoolName": "École des Lilas",\0 "password": ""}'), false],
    ['over the size limit', Buffer.concat([atLimit, Buffer.from(' ')]), true],
  ])('keeps an unusable settings.json (%s) as settings.json.bak, says so, and the defaults replace it', async (_, bytes, tooLarge) => {
    const dataFolder = tempFolder()
    givenConfig(dataFolder, bytes)
    await store.loadConfig()
    expect(store.settings).toEqual(defaultSettings)
    expect(store.settingsLoaded).toBe(true)
    await waitFor(() => read(path.join(dataFolder, 'settings.json')) === defaultsText)
    const file = path.join(dataFolder, 'settings.json')
    // Buffer.equals: a deep comparison of a megabyte byte by byte takes seconds.
    expect(fs.readFileSync(`${file}.bak`).equals(bytes)).toBe(true)
    expect(await notifiedErrors()).toEqual([unusableSettingsText(file, { tooLarge, backup: `${file}.bak` })])
    expect(store.settingsFileNotice).toBe(unusableSettingsText(file, { tooLarge, backup: `${file}.bak` }))
  })

  it('reads a settings.json of exactly the size limit', async () => {
    const dataFolder = tempFolder()
    givenConfig(dataFolder, atLimit)
    expect(atLimit.length).toBe(maxSettingsFileBytes)
    await store.loadConfig()
    expect(store.settings).toEqual({ schoolName: 'École des Lilas' })
    expect(await notifiedErrors()).toEqual([])
  })

  it('tells where the old file is and what the defaults replace, without overwriting an earlier copy', async () => {
    const dataFolder = tempFolder()
    const file = path.join(dataFolder, 'settings.json')
    givenConfig(dataFolder, '[1]')
    write(`${file}.bak`, '{"schoolName": "La première copie"}')
    write(`${file}.2.bak`, '{"schoolName": "La deuxième copie"}')
    await store.loadConfig()
    expect(read(`${file}.bak`)).toBe('{"schoolName": "La première copie"}')
    expect(read(`${file}.3.bak`)).toBe('[1]')
    expect(await notifiedErrors()).toEqual([
      `Le fichier des paramètres « ${file} » est illisible. Les paramètres par défaut sont utilisés ` +
        `(nom de l'école, signatures, mot de passe de démarrage) et le remplacent ; ` +
        `l'ancien fichier est conservé sous « ${file}.3.bak ».`,
    ])
    expect(unusableSettingsText(file, { tooLarge: true, backup: `${file}.bak` })).toBe(
      `Le fichier des paramètres « ${file} » dépasse la taille maximale de 1 Mio (1048576 octets) : il n'a pas été lu. ` +
        `Les paramètres par défaut sont utilisés (nom de l'école, signatures, mot de passe de démarrage) et le remplacent ; ` +
        `l'ancien fichier est conservé sous « ${file}.bak ».`,
    )
  })

  it('leaves an unusable settings.json that cannot be kept aside as it is, and writes nothing over it', async () => {
    // A folder in its place can be neither read nor copied.
    const dataFolder = tempFolder()
    givenConfig(dataFolder)
    const file = path.join(dataFolder, 'settings.json')
    fs.mkdirSync(path.join(file, 'inside'), { recursive: true })
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {})
    await store.loadConfig()
    console.mockRestore()
    expect(store.settings).toEqual(defaultSettings)
    expect(store.settingsLoaded).toBe(false)
    const [message] = await notifiedErrors()
    expect(store.settingsFileNotice).toBe(message)
    expect(message).toMatch(`Le fichier des paramètres « ${file} » est illisible et n'a pas pu être mis de côté (`)
    expect(message).toMatch("le fichier n'est pas modifié et rien n'y sera enregistré avant le prochain démarrage.")
    store.setLastUpdateCheck(1765880000000)
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(fs.readdirSync(file)).toEqual(['inside'])
    expect(fs.readdirSync(dataFolder).filter((name) => name.startsWith('settings'))).toEqual(['settings.json'])
  })

  it('never opens a settings.json that is a named pipe, says so, and writes nothing over it', async () => {
    // Read, it held the file-system plug-in, and the start-up, for ever.
    const dataFolder = tempFolder()
    givenConfig(dataFolder)
    const file = path.join(dataFolder, 'settings.json')
    execFileSync('mkfifo', [file])
    await store.loadConfig()
    expect(store.settings).toEqual(defaultSettings)
    expect(store.settingsLoaded).toBe(false)
    expect(await notifiedErrors()).toEqual([notRegularSettingsText(file)])
    expect(store.settingsFileNotice).toBe(notRegularSettingsText(file))
    store.setLastUpdateCheck(1765880000000)
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(fs.lstatSync(file).isFIFO()).toBe(true)
    expect(fs.readdirSync(dataFolder).filter((name) => name.startsWith('settings'))).toEqual(['settings.json'])
  })

  it('reads a settings.json that begins with a byte-order mark', async () => {
    const dataFolder = tempFolder()
    givenConfig(dataFolder, '\ufeff{"schoolName":"École"}')
    await store.loadConfig()
    expect(store.settings).toEqual({ schoolName: 'École' })
  })
})

describe('failures of loadConfig', () => {
  it.each([
    ['config.json without dataPath', () => write(path.join(configDir, 'config.json'), '{"other": 1}'), []],
    ['config.json naming a missing folder', () => write(path.join(configDir, 'config.json'), '{"dataPath": "/no/such/folder"}'), []],
    [
      'a configuration folder that cannot be made',
      () => {
        fs.rmSync(configDir, { recursive: true, force: true })
        write(configDir, 'a file where the folder should be')
      },
      ["Problème lors de l'initialisation des fichiers de configuration."],
    ],
  ])('%s', async (_, arrange, first) => {
    fs.mkdirSync(configDir, { recursive: true })
    arrange()
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {})
    await expect(store.loadConfig()).rejects.toThrow("Impossible d'initialiser la configuration")
    expect(await notifiedErrors()).toEqual([...first, "Impossible d'initialiser la configuration"])
    // Each failure writes its cause to the console before the AppError.
    expect(console).toHaveBeenCalledTimes(first.length + 1)
    console.mockRestore()
    fs.rmSync(configDir, { recursive: true, force: true })
  })
})

describe('settings actions', () => {
  let dataFolder
  beforeEach(async () => {
    dataFolder = tempFolder()
    givenConfig(dataFolder, JSON.stringify({ schoolName: 'École', coverItems: [] }, null, 2))
    await store.loadConfig()
  })
  const settingsFile = () => path.join(dataFolder, 'settings.json')

  it('has no password and shows every help without password or help keys, and saves no key it lacks', async () => {
    expect(store.usePassword).toBe(false)
    expect(store.showHelp('createClassroom')).toBe(true)
    await store.setSettings(store.settings)
    expect(read(settingsFile())).toBe('{\n  "schoolName": "École",\n  "coverItems": []\n}')
  })

  it('keeps hideHelp and setPassword in memory only', async () => {
    store.hideHelp('createClassroom')
    store.setPassword('E3B0C442')
    expect(store.showHelp('createClassroom')).toBe(false)
    expect(store.usePassword).toBe(true)
    expect(JSON.parse(read(settingsFile()))).toEqual({ schoolName: 'École', coverItems: [] })
    await restart()
    expect(store.showHelp('createClassroom')).toBe(true)
    expect(store.usePassword).toBe(false)
  })

  it('writes the whole object with lastUpdateCheck last, without waiting', async () => {
    store.hideHelp('quickAddSkillGroup')
    expect(store.setLastUpdateCheck(1765880000000)).toBeUndefined()
    await waitFor(() => read(settingsFile()).includes('lastUpdateCheck'))
    expect(read(settingsFile())).toBe(
      '{\n  "schoolName": "École",\n  "coverItems": [],\n  "help": {\n    "quickAddSkillGroup": false\n  },\n  "lastUpdateCheck": 1765880000000\n}',
    )
  })

  it('takes the object itself in setSettings, writing only without noSave', async () => {
    const next = { schoolName: 'Autre' }
    await store.setSettings(next, true)
    expect(JSON.parse(read(settingsFile())).schoolName).toBe('École')
    next.teacherName = 'Mme Li'
    expect(store.settings.teacherName).toBe('Mme Li')
    await store.setSettings(next)
    expect(JSON.parse(read(settingsFile()))).toEqual({ schoolName: 'Autre', teacherName: 'Mme Li' })
  })

  it("merges the settings dialog's edits into what another window and the version check stored meanwhile", async () => {
    // The dialog opened on these settings; then the print window and the
    // version check stored theirs, and the teacher saved the school name.
    store.mergeSettings({ startPeriod: 'Janvier' })
    store.setLastUpdateCheck(1765880000000)
    await store.saveEditedSettings({ schoolName: 'École du Parc' })
    expect(JSON.parse(read(settingsFile()))).toEqual({
      schoolName: 'École du Parc',
      coverItems: [],
      startPeriod: 'Janvier',
      lastUpdateCheck: 1765880000000,
    })
    expect(store.settings.startPeriod).toBe('Janvier')
  })

  it('rewrites config.json compact in updateDataPath, leaving the current folders alone', async () => {
    const moved = path.join(tempFolder(), 'Mes données')
    await store.updateDataPath(moved)
    expect(store.dataPath).toBe(moved)
    expect(read(path.join(configDir, 'config.json'))).toBe(`{"dataPath":${JSON.stringify(moved)}}`)
    expect(DataFiles.dataPath).toBe(dataFolder + '/')
  })
})

describe('two windows on one data folder', () => {
  // The other window is another process: what it stores reaches this one
  // only through settings.json.
  it('keeps what the other window stored since this one read the file, and takes it', async () => {
    const dataFolder = tempFolder()
    const settingsFile = path.join(dataFolder, 'settings.json')
    givenConfig(dataFolder, JSON.stringify(defaultSettings, null, 2))
    await store.loadConfig()
    const digest = 'C'.repeat(64)
    write(settingsFile, JSON.stringify({ ...defaultSettings, password: digest, printModel: 'list-by-month' }, null, 2))

    await store.saveEditedSettings({ schoolName: 'École du Parc' })
    store.setLastUpdateCheck(1765880000000)
    store.hideHelp('createClassroom')
    await store.mergeSettings({ startPeriod: 'Janvier' })
    const stored = JSON.parse(read(settingsFile))
    expect(stored).toEqual({
      ...defaultSettings,
      schoolName: 'École du Parc',
      password: digest,
      printModel: 'list-by-month',
      startPeriod: 'Janvier',
      help: { createClassroom: false },
      lastUpdateCheck: 1765880000000,
    })
    expect(Object.keys(stored).at(-1)).toBe('lastUpdateCheck')
    // This window now knows the password: the next start asks for it, and so
    // does its own security tab.
    expect(store.usePassword).toBe(true)
    expect(store.settings.printModel).toBe('list-by-month')
  })

  it('reads again what the other window stored, and nothing when the file is its own', async () => {
    const dataFolder = tempFolder()
    const settingsFile = path.join(dataFolder, 'settings.json')
    givenConfig(dataFolder, JSON.stringify(defaultSettings, null, 2))
    await store.loadConfig()
    expect(await store.reloadSettings()).toBe(false)
    await store.mergeSettings({ schoolName: 'Les Tilleuls' })
    expect(await store.reloadSettings()).toBe(false)
    store.hideHelp('createClassroomModel')
    write(settingsFile, JSON.stringify({ ...JSON.parse(read(settingsFile)), showProgression: false }, null, 2))
    expect(await store.reloadSettings()).toBe(true)
    expect(store.settings.showProgression).toBe(false)
    expect(store.settings.schoolName).toBe('Les Tilleuls')
    // A help banner hidden here and not written yet stays hidden.
    expect(store.showHelp('createClassroomModel')).toBe(false)
  })
})

describe('damaged values in settings.json', () => {
  const longName = 'x'.repeat(maxTextLength + 1)
  // Nested deeper than the bridge carries (512 levels); Node's own JSON
  // writer stops at a few thousand, the real window's scenario goes further.
  // Pretty-printed, each level indents its lines by two more spaces: 600
  // levels keep the file under the size limit that 1000 would pass.
  const deep = JSON.parse('{"inner":'.repeat(600) + '{}' + '}'.repeat(600))
  const damagedFile = {
    schoolName: longName,
    schoolPicture: 42,
    signatureDirection: { path: 'pictures/a.jpg' },
    signatureTeacher: true,
    teacherName: 'Mme Li',
    coverItems: 'toutes',
    mine: deep,
  }
  let dataFolder
  let fileText
  beforeEach(async () => {
    dataFolder = tempFolder()
    fileText = JSON.stringify(damagedFile, null, 2)
    givenConfig(dataFolder, fileText)
    await store.loadConfig()
  })
  const settingsFile = () => path.join(dataFolder, 'settings.json')

  it('takes the defaults for the session, tells each key once and leaves the file as it is', async () => {
    expect(store.settings).toEqual({
      schoolName: defaultSettings.schoolName,
      schoolPicture: '',
      signatureDirection: '',
      signatureTeacher: '',
      teacherName: 'Mme Li',
      coverItems: defaultSettings.coverItems,
      mine: deep,
    })
    expect(await notifiedErrors()).toEqual(
      ['schoolName', 'schoolPicture', 'signatureDirection', 'signatureTeacher', 'coverItems'].map(damagedSettingText),
    )
    await globalThis.__VELMORA_HARNESS__.settle()
    expect(read(settingsFile())).toBe(fileText)
  })

  it('writes the damaged values back on a write of other settings, until one is changed', async () => {
    store.setLastUpdateCheck(1765880000000)
    await waitFor(() => read(settingsFile()).includes('lastUpdateCheck'))
    expect(read(settingsFile())).toBe(JSON.stringify({ ...damagedFile, lastUpdateCheck: 1765880000000 }, null, 2))

    await store.mergeSettings({ endPeriod: 'Mars', coverItems: [{ item: 'title', label: 'Titre', show: true }] })
    const written = JSON.parse(read(settingsFile()))
    expect(written.schoolName).toBe(longName)
    expect(written.schoolPicture).toBe(42)
    expect(written.coverItems).toEqual([{ item: 'title', label: 'Titre', show: true }])
    expect(written.endPeriod).toBe('Mars')

    // The settings dialog saves what the teacher changed: a damaged value
    // left alone stays in the file, one the teacher set is written, even
    // when it is the default that stood in for it.
    await store.saveEditedSettings({ teacherName: 'Mme Lo', signatureDirection: '' })
    const edited = JSON.parse(read(settingsFile()))
    expect(edited.schoolName).toBe(longName)
    expect(edited.teacherName).toBe('Mme Lo')
    expect(edited.signatureDirection).toBe('')
    expect(edited.signatureTeacher).toBe(true)

    // A settings object set whole is written as it is, defaults included.
    const saved = JSON.parse(JSON.stringify(store.settings))
    saved.schoolName = 'École des Lilas'
    await store.setSettings(saved)
    expect(JSON.parse(read(settingsFile()))).toEqual({ ...saved })
    expect(JSON.parse(read(settingsFile())).signatureDirection).toBe('')
  })
})

describe('the password on every write', () => {
  it('is kept by a whole new object without it and by a merge of other keys', async () => {
    const dataFolder = tempFolder()
    const digest = 'A'.repeat(64)
    givenConfig(dataFolder, JSON.stringify({ schoolName: 'École', password: digest }))
    await store.loadConfig()
    await store.setSettings({ schoolName: 'Autre' })
    expect(JSON.parse(read(path.join(dataFolder, 'settings.json')))).toEqual({ schoolName: 'Autre', password: digest })
    await store.mergeSettings({})
    expect(store.usePassword).toBe(true)
    expect(JSON.parse(read(path.join(dataFolder, 'settings.json')))).toEqual({ schoolName: 'Autre', password: digest })
    // Only an explicit empty password removes it.
    await store.setSettings({ schoolName: 'Autre', password: '' })
    expect(store.usePassword).toBe(false)
  })
})

describe('DataFiles', () => {
  it('keeps one separator on the data folder and builds paths inside it', async () => {
    const folder = tempFolder()
    DataFiles.setDataPath(folder + '/')
    expect(DataFiles.dataPath).toBe(folder + '/')
    DataFiles.setDataPath(folder)
    expect(DataFiles.dataPath).toBe(folder + '/')
    expect(DataFiles.getFilePath('cubes.jpg', 'pictures')).toBe(`${folder}/pictures/cubes.jpg`)
    expect(DataFiles.getFilePath('settings.json')).toBe(`${folder}/settings.json`)
    await DataFiles.createDirectory('pictures/')
    await DataFiles.createDirectory('pictures')
    expect(fs.statSync(path.join(folder, 'pictures')).isDirectory()).toBe(true)
    DataFiles.setDataPath(path.join(folder, 'new', 'data'))
    await DataFiles.createDirectory()
    expect(fs.statSync(path.join(folder, 'new', 'data')).isDirectory()).toBe(true)
  })

  it('writes config.json pretty-printed for a chosen folder and fails loudly on a missing one', async () => {
    fs.mkdirSync(configDir, { recursive: true })
    expect(await DataFiles.initConfigFile('/srv/école')).toBe('/srv/école')
    expect(read(path.join(configDir, 'config.json'))).toBe('{\n  "dataPath": "/srv/école"\n}')
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {})
    const cause = await DataFiles.initSettingsFile('/no/such/folder').catch((e) => e)
    expect(typeof cause).toBe('string')
    expect(console).toHaveBeenCalledWith('Error initializing settings file:', cause)
    await expect(DataFiles.saveSettingsFile('/no/such/folder', {}, {})).rejects.toBe(
      'Le répertoire des données « /no/such/folder » ne peut pas être ouvert (No such file or directory (os error 2)) : ' +
        "les paramètres n'ont pas été enregistrés.",
    )
    console.mockRestore()
  })
})
