// The "settings" store: where the data folder is (config.json) and the
// settings in use (settings.json). Its loadConfig is the first step of the
// start-up: it finds or sets up the configuration, prepares the database file
// and loads the settings.
import { defineStore } from 'pinia'
import { toRaw } from 'vue'
import { copyFile, exists, mkdir, readTextFile, writeTextFile } from '../shell/fs.js'
import { appConfigDir, join } from '../shell/path.js'
import { AppError } from './app-error.js'
import { DataFiles, configFileName, settingsFileName } from './data-files.js'
import { refuseUnfinishedMove } from './data-move.js'
import { copyDefaultSettings } from './default-settings.js'
import { absent, checkSettings, damagedSettingText } from './settings-check.js'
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

// Keeps an unreadable file beside itself as "<name>.bak" before it is
// replaced, so what the user had can still be recovered by hand.
async function keepBackup(path) {
  if (await exists(path)) await copyFile(path, `${path}.bak`)
}

// The damaged values read from settings.json, kept aside for the settings
// object of the session that holds their defaults instead: key to
// { value, substitute }. A write that leaves such a key at its default writes
// the value read back, so the file keeps what it held until the teacher saves
// another value. Settings replaced whole (the settings dialog) have no entry.
const damagedValues = new WeakMap()

function withDamagedValues(settings) {
  const aside = damagedValues.get(settings)
  if (!aside) return settings
  const written = { ...settings }
  for (const [key, { value, substitute }] of aside) {
    const current = Object.hasOwn(settings, key) ? settings[key] : absent
    if (current === substitute) written[key] = value
    else aside.delete(key)
  }
  return written
}

export const useSettingsStore = defineStore('settings', {
  state: () => ({
    settings: {},
    dataPath: '',
    // Until the settings are loaded, `settings` is an empty object: a write
    // then would replace settings.json with nothing but the written key.
    settingsLoaded: false,
    pendingUpdateCheck: null,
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
        await this.loadOrCreateSettingsFile()
        this.settingsLoaded = true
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

    async loadOrCreateSettingsFile() {
      const settingsPath = await join(this.dataPath, settingsFileName)
      if (!(await exists(settingsPath))) {
        this.settings = copyDefaultSettings()
        // Nobody waits for this write; a failure shows as an unhandled rejection.
        DataFiles.initSettingsFile(this.dataPath)
        return
      }
      let parsed
      try {
        parsed = parseJsonFile(await readTextFile(settingsPath))
      } catch {
        this.settings = copyDefaultSettings()
        // The unreadable file is kept as settings.json.bak before the defaults
        // replace it, so the school name, signatures and password can still be
        // recovered. If the copy fails the file is left as it is.
        keepBackup(settingsPath).then(() => DataFiles.initSettingsFile(this.dataPath))
        return
      }
      this.takeReadSettings(parsed)
    },

    // The settings as read, checked. Each damaged value is told to the
    // teacher and replaced by its default for the session; nothing is
    // written.
    takeReadSettings(read) {
      const { settings, damaged } = checkSettings(read)
      this.setSettings(settings, true)
      const aside = damaged.filter(({ key }) => key !== 'password')
      if (aside.length > 0) {
        damagedValues.set(settings, new Map(aside.map(({ key, value, substitute }) => [key, { value, substitute }])))
      }
      for (const { key } of damaged) new AppError(damagedSettingText(key))
    },

    async updateDataPath(folder) {
      this.dataPath = folder
      const configPath = await join(await appConfigDir(), configFileName)
      // Written compact, on one line, unlike the set-up's pretty-printed file.
      await writeTextFile(configPath, JSON.stringify({ dataPath: folder }))
    },

    // A whole new settings object that is written and lacks the password
    // keeps the current one: nothing but the security tab's own change may
    // remove it.
    async setSettings(settings, noSave = false) {
      if (!noSave && this.usePassword && !Object.hasOwn(settings, 'password')) {
        settings.password = this.settings.password
      }
      this.settings = settings
      if (!noSave) await this.saveSettings()
    },

    saveSettings() {
      return DataFiles.saveSettingsFile(this.dataPath, withDamagedValues(toRaw(this.settings)))
    },

    // Takes checked values into the settings in use and writes settings.json;
    // every other setting, the password among them, stays as it is.
    mergeSettings(values) {
      Object.assign(this.settings, values)
      return this.saveSettings()
    },

    // Kept in memory only; it reaches settings.json with the next save.
    hideHelp(id) {
      if (!this.settings.help) this.settings.help = {}
      this.settings.help[id] = false
    },

    setPassword(digest) {
      this.settings.password = digest
    },

    // A check made before the settings are loaded is recorded once they are.
    setLastUpdateCheck(time) {
      if (!this.settingsLoaded) {
        this.pendingUpdateCheck = time
        return
      }
      this.pendingUpdateCheck = null
      this.settings.lastUpdateCheck = time
      // Nobody waits for this write; a failure shows as an unhandled rejection.
      this.saveSettings()
    },
  },
})
