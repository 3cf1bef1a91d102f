// The "settings" store: where the data folder is (config.json) and the
// settings in use (settings.json). Its loadConfig is the first step of the
// start-up: it finds or sets up the configuration, prepares the database file
// and loads the settings.
import { defineStore } from 'pinia'
import { toRaw } from 'vue'
import { getSha256Hash, showInFolder } from '../shell/commands.js'
import { open as openChooser } from '../shell/dialog.js'
import { copyFile, exists, fileTooLarge, mkdir, notRegularFile, readTextFile, writeTextFile } from '../shell/fs.js'
import { appConfigDir, join } from '../shell/path.js'
import { relaunch } from '../shell/process.js'
import { AppError, causeText } from './app-error.js'
import { DataFiles, configFileName, settingsFileName } from './data-files.js'
import { moveDataFolder, refuseUnfinishedMove } from './data-move.js'
import { copyDefaultSettings } from './default-settings.js'
import { checkSettings, damagedSettingText } from './settings-check.js'
import { SchoolDatabase } from './school-database.js'

// The file-system plug-in hands back the text as read; a byte-order mark in
// front would make the JSON reader refuse an otherwise good file. Both files
// hold one JSON object: anything else (null, a list, a number) is as
// unreadable as broken JSON, since every reader of the settings expects keys.
function parseJsonFile(text) {
  const value = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text)
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new SyntaxError('The file does not hold a JSON object')
  }
  return value
}

// Keeps a file that is about to be replaced beside itself, as "<name>.bak",
// so what the user had can still be recovered by hand. An earlier copy is
// never overwritten, since it may hold what was there before an earlier
// damage: the next free name "<name>.2.bak", "<name>.3.bak"… is taken then.
// Gives the copy's path, or null when there is no file to keep.
async function keepBackup(path) {
  if (!(await exists(path))) return null
  let backup = `${path}.bak`
  for (let n = 2; await exists(backup); n++) backup = `${path}.${n}.bak`
  await copyFile(path, backup)
  return backup
}

// The largest settings.json that is read. A real one is a few kilobytes;
// every known setting at its longest allowed value (a thousand characters
// each, a hundred cover items) stays well under a megabyte. A larger file is
// damage, and reading it through the bridge would hold the start-up for
// minutes: it is refused unread and kept aside like an unreadable one.
export const maxSettingsFileBytes = 1024 * 1024

// What the teacher is told when settings.json could not be used and the
// defaults replace it: why, and where the old file is kept.
export function unusableSettingsText(settingsPath, { tooLarge, backup }) {
  const why = tooLarge
    ? `dépasse la taille maximale de 1 Mio (${maxSettingsFileBytes} octets) : il n'a pas été lu`
    : 'est illisible'
  return (
    `Le fichier des paramètres « ${settingsPath} » ${why}. Les paramètres par défaut sont utilisés ` +
    `(nom de l'école, signatures, mot de passe de démarrage) et le remplacent ; ` +
    `l'ancien fichier est conservé sous « ${backup} ».`
  )
}

// Told instead when the unusable file could not even be copied aside.
export function unkeptSettingsText(settingsPath, { tooLarge, cause }) {
  const why = tooLarge ? `dépasse la taille maximale de 1 Mio (${maxSettingsFileBytes} octets)` : 'est illisible'
  return (
    `Le fichier des paramètres « ${settingsPath} » ${why} et n'a pas pu être mis de côté (${cause}). ` +
    "Les paramètres par défaut sont utilisés pour cette session ; le fichier n'est pas modifié et rien " +
    "n'y sera enregistré avant le prochain démarrage."
  )
}

// Told when settings.json is not a file at all (a named pipe, a device):
// it is not read, and nothing replaces it, since it holds nothing of ours.
export function notRegularSettingsText(settingsPath) {
  return (
    `Le fichier des paramètres « ${settingsPath} » n'est pas un fichier ordinaire (un tube ou un périphérique, ` +
    "par exemple) : il n'a pas été lu. Les paramètres par défaut sont utilisés pour cette session ; le fichier " +
    "n'est pas modifié et rien n'y sera enregistré avant le prochain démarrage."
  )
}

// Memory-only changes (a help banner hidden, a password digest set) waiting
// for the next write, as a merge patch: key to new value, a nested object
// merged key by key.
function mergePatch(into, patch) {
  for (const [key, value] of Object.entries(patch)) {
    const both = isPlainObject(into[key]) && isPlainObject(value)
    into[key] = both ? mergePatch({ ...into[key] }, value) : value
  }
  return into
}

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)

export const useSettingsStore = defineStore('settings', {
  state: () => ({
    settings: {},
    dataPath: '',
    // Until the settings are loaded, `settings` is an empty object: a write
    // then would replace settings.json with nothing but the written key.
    settingsLoaded: false,
    pendingUpdateCheck: null,
    // What the teacher was told at start-up when settings.json could not be
    // used; the settings dialog shows it for the rest of the session, since
    // the notice itself is gone after a few seconds.
    settingsFileNotice: '',
    // Changes kept in memory only (hideHelp, setPassword) until a write
    // takes them along.
    unsaved: {},
    // settings.json as this window last read or wrote it: a read that finds
    // the same text has nothing new.
    storedText: null,
  }),

  getters: {
    usePassword: (state) => {
      const password = state.settings.password
      return password !== undefined && password !== null && password !== ''
    },
    showHelp: (state) => (id) => {
      const help = state.settings.help
      return help && id in help ? help[id] : true
    },
  },

  actions: {
    // Completes with true after the first-run set-up, false when config.json
    // was read.
    async readConfig() {
      const configDir = await appConfigDir()
      await refuseUnfinishedMove(configDir)
      const configPath = await join(configDir, configFileName)
      let config
      try {
        config = parseJsonFile(await readTextFile(configPath))
      } catch {
        await this.setUpConfiguration()
        return true
      }
      this.dataPath = config.dataPath
      return false
    },

    // First-run set-up, also taken when config.json cannot be read: the
    // application configuration folder becomes the data folder.
    async setUpConfiguration() {
      try {
        const configDir = await appConfigDir()
        await mkdir(await join(configDir, DataFiles.picturesFolder), { recursive: true })
        // A config.json that is there but unreadable is kept as config.json.bak
        // before it is rewritten, so a data folder named in it is not lost.
        await keepBackup(await join(configDir, configFileName))
        const folder = await DataFiles.initConfigFile()
        this.dataPath = folder
        if (!(await exists(await join(folder, settingsFileName)))) await DataFiles.initSettingsFile(folder)
        this.settings = copyDefaultSettings()
      } catch (cause) {
        console.error(cause)
        throw new AppError("Problème lors de l'initialisation des fichiers de configuration.")
      }
    },

    async loadConfig() {
      try {
        await this.readConfig()
        DataFiles.setDataPath(this.dataPath)
        await this.initDatabase()
        // A settings.json that could be neither used nor kept aside is left
        // alone: nothing may write over it in this session.
        this.settingsLoaded = await this.loadOrCreateSettingsFile()
        if (this.pendingUpdateCheck !== null) this.setLastUpdateCheck(this.pendingUpdateCheck)
      } catch (cause) {
        console.error(cause)
        throw new AppError("Impossible d'initialiser la configuration")
      }
    },

    // A database file that is not there yet is created now; one that exists is
    // opened, and an older schema migrated, by its first use. Opening a file
    // that holds no table gives it the schema (SchoolDatabase.get), so the
    // new file is complete once get has resolved.
    async initDatabase() {
      const databasePath = await SchoolDatabase.initPath(this.dataPath)
      if (await exists(databasePath)) return
      await SchoolDatabase.get()
    },

    // Completes with whether settings.json may be written in this session.
    async loadOrCreateSettingsFile() {
      const settingsPath = await join(this.dataPath, settingsFileName)
      if (!(await exists(settingsPath))) {
        this.settings = copyDefaultSettings()
        // Nobody waits for this write; a failure shows as an unhandled rejection.
        DataFiles.initSettingsFile(this.dataPath)
        return true
      }
      let parsed
      try {
        parsed = parseJsonFile(await readTextFile(settingsPath, { maxBytes: maxSettingsFileBytes }))
      } catch (cause) {
        this.settings = copyDefaultSettings()
        if (notRegularFile(cause)) {
          this.settingsFileNotice = new AppError(notRegularSettingsText(settingsPath)).message
          return false
        }
        return this.replaceUnusableSettings(settingsPath, fileTooLarge(cause))
      }
      this.takeReadSettings(parsed)
      return true
    },

    // An unreadable or oversized settings.json gives way to the defaults. It
    // is kept beside itself as a .bak first, so the school name, signatures
    // and password can still be recovered, and the teacher is told where. If
    // the copy fails the file is left as it is, and the teacher is told that.
    async replaceUnusableSettings(settingsPath, tooLarge) {
      let backup
      try {
        backup = await keepBackup(settingsPath)
      } catch (cause) {
        console.error(cause)
        this.settingsFileNotice = new AppError(
          unkeptSettingsText(settingsPath, { tooLarge, cause: causeText(cause) }),
        ).message
        return false
      }
      this.settingsFileNotice = new AppError(unusableSettingsText(settingsPath, { tooLarge, backup })).message
      // Nobody waits for this write; a failure shows as an unhandled rejection.
      DataFiles.initSettingsFile(this.dataPath)
      return true
    },

    // The settings as read, checked. Each damaged value is told to the
    // teacher and replaced by its default for the session; nothing is
    // written.
    takeReadSettings(read) {
      const { settings, damaged } = checkSettings(read)
      this.setSettings(settings, true)
      this.storedText = JSON.stringify(read)
      for (const { key } of damaged) new AppError(damagedSettingText(key))
    },

    updateDataPath(folder) {
      this.dataPath = folder
      // Written compact, on one line, unlike the set-up's pretty-printed file.
      const write = async () => {
        await writeTextFile(await join(await appConfigDir(), configFileName), JSON.stringify({ dataPath: folder }))
      }
      return DataFiles.track(write())
    },

    // A whole new settings object. Written, it replaces every setting the
    // window holds: a key it lacks is removed, except the password, which
    // nothing but the security tab's own change may remove.
    async setSettings(settings, noSave = false) {
      if (!noSave && this.usePassword && !Object.hasOwn(settings, 'password')) {
        settings.password = this.settings.password
      }
      this.settings = settings
      if (noSave) return
      // Every key of the file as this window last read or wrote it goes, but
      // those of the new object.
      const changes = { ...toRaw(settings) }
      const stored = this.storedText === null ? {} : JSON.parse(this.storedText)
      for (const key of Object.keys(stored)) if (!Object.hasOwn(changes, key)) changes[key] = null
      await this.saveChanges(changes)
    },

    // Writes the given settings, and only those (with the memory-only changes
    // still waiting), into settings.json as it stands now: another window of
    // Velmora on the same data folder may have written other settings since
    // this one read the file, and they stay. The native side merges under a
    // lock on the data folder; this window's writes go one after another, so
    // the last one sent is the last one written. The settings in use then
    // become what the file holds, so a setting the other window stored (the
    // start-up password, say) is known here too. A value read damaged is
    // written back as it was unless it is among the changes: the file keeps
    // what the teacher did not change.
    saveChanges(changes) {
      const patch = mergePatch(mergePatch({}, this.unsaved), JSON.parse(JSON.stringify(changes)))
      this.unsaved = {}
      const whole = toRaw(this.settings)
      return DataFiles.saveSettingsFile(this.dataPath, patch, whole).then((stored) => this.takeStored(stored))
    },

    // Settings another window may have changed, as read from settings.json or
    // answered by a write: checked (a damaged value stands in by its default,
    // silently: the teacher was told at start-up), with the memory-only
    // changes still waiting put back on top.
    takeStored(stored) {
      this.storedText = JSON.stringify(stored)
      const { settings } = checkSettings(stored)
      this.settings = mergePatch(settings, JSON.parse(JSON.stringify(this.unsaved)))
    },

    // Reads settings.json again (the window got the focus back, or the file
    // changed): what another window stored is taken, unless the file is the
    // one this window last read or wrote. A file that cannot be read now is
    // left to the next write to report.
    async reloadSettings() {
      if (!this.settingsLoaded) return false
      let read
      try {
        read = parseJsonFile(
          await readTextFile(await join(this.dataPath, settingsFileName), { maxBytes: maxSettingsFileBytes }),
        )
      } catch {
        return false
      }
      if (JSON.stringify(read) === this.storedText) return false
      this.takeStored(read)
      return true
    },

    saveSettings() {
      return this.saveChanges({})
    },

    // Takes checked values into the settings in use and writes them into
    // settings.json; every other setting, the password among them, stays as
    // the file holds it.
    mergeSettings(values) {
      Object.assign(this.settings, values)
      return this.saveChanges(values)
    },

    // The values the teacher changed in the settings dialog, written; every
    // other setting stays as settings.json holds it now, so nothing that
    // another window or the version check stored while the dialog was open is
    // undone. A value given here is the teacher's own choice: it replaces a
    // damaged value read from the file even when it is the very default that
    // stood in for it.
    saveEditedSettings(changed) {
      return this.mergeSettings(changed)
    },

    // Kept in memory only; it reaches settings.json with the next save.
    hideHelp(id) {
      if (!this.settings.help) this.settings.help = {}
      this.settings.help[id] = false
      mergePatch(this.unsaved, { help: { [id]: false } })
    },

    setPassword(digest) {
      this.settings.password = digest
      this.unsaved.password = digest
    },

    // The digest of a typed password, in the form the setting `password`
    // keeps it (SHA-256, 64 upper-case hexadecimal digits).
    passwordDigest(text) {
      return getSha256Hash(text)
    },

    // Asks the teacher for a folder with the system's chooser: the chosen
    // path, or what the chooser gives for none.
    chooseFolder() {
      return openChooser({ multiple: false, directory: true })
    },

    // Whether a folder already holds a database.
    async folderHoldsData(folder) {
      return exists(await join(folder, 'data.sqlite'))
    },

    // Moves the data into `target` and starts the program anew on it. The
    // database is written whole and closed before anything moves, and the
    // data folder takes no write until the relaunch. move_data rewrites
    // config.json itself as its last step, so the relaunch opens the moved
    // data even if the rewrite here fails.
    async moveDataTo(target) {
      await moveDataFolder(this.dataPath, target)
      await this.updateDataPath(target).catch((cause) => {
        console.error('The move rewrote config.json; writing it again failed:', cause)
      })
      await relaunch()
    },

    // Takes a folder that already holds data as the data folder, and starts
    // the program anew on it.
    async useDataFolder(folder) {
      await DataFiles.initConfigFile(folder)
      await relaunch()
    },

    // Shows the database file in the file manager.
    showDataFolder() {
      return showInFolder(SchoolDatabase.getDbFilePath())
    },

    // A check made before the settings are loaded is recorded once they are.
    setLastUpdateCheck(time) {
      if (!this.settingsLoaded) {
        this.pendingUpdateCheck = time
        return
      }
      this.pendingUpdateCheck = null
      // Nobody waits for this write; a failure shows as an unhandled rejection.
      this.mergeSettings({ lastUpdateCheck: time })
    },
  },
})
