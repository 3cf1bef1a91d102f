// The data folder and the two configuration files. config.json, in the
// application configuration folder, names the data folder; settings.json, in
// the data folder, holds the user's settings. All file work goes through the
// shell's file-system and path plug-ins.
import { saveSettings } from '../shell/commands.js'
import { mkdir, remove, writeTextFile } from '../shell/fs.js'
import { appConfigDir, join, sep } from '../shell/path.js'
import { defaultSettings } from './default-settings.js'

export const configFileName = 'config.json'
// What a write attempted while the data folder moves fails with.
export const movingText = "Les données sont en cours de déplacement : la modification n'a pas été enregistrée."
export const settingsFileName = 'settings.json'

// settings.json is written pretty-printed with two spaces, members in the
// order the object has them, no newline at the end.
export function settingsText(settings) {
  return JSON.stringify(settings, null, 2)
}

export class DataFiles {
  // The data folder followed by exactly one separator; empty until set.
  static dataPath = ''
  // Sub-folder of the data folder that receives imported pictures, and the
  // first part of every stored picture reference.
  static picturesFolder = 'pictures'
  // While the data folder is being moved nothing is written into it: a write
  // would land in the folder the data is leaving.
  static closedForMove = false
  // The writes of config.json and settings.json (and the making of folders)
  // that were sent and have not been answered yet.
  static pendingWrites = new Set()
  // The last write of settings.json asked for: the next one waits for it.
  static settingsWrites = Promise.resolve()

  // Counts a write as in flight until it is answered; gives it back as is.
  // A write that first looks up its path is counted from its start, so the
  // close for a move also waits for one whose path is still being joined.
  static track(write) {
    DataFiles.pendingWrites.add(write)
    const forget = () => DataFiles.pendingWrites.delete(write)
    write.then(forget, forget)
    return write
  }

  // From now on nothing is written into the data folder. Completes once the
  // writes already sent are answered: the move renames the files next, and a
  // write still on its way would land in the folder the data is leaving, or
  // put back a config.json that names it.
  static async closeForMove() {
    DataFiles.closedForMove = true
    await Promise.allSettled([...DataFiles.pendingWrites])
  }

  static reopenAfterMove() {
    DataFiles.closedForMove = false
  }

  static refuseWhileMoving() {
    if (DataFiles.closedForMove) throw new Error(movingText)
  }

  static setDataPath(folder) {
    if (typeof folder !== 'string') throw new TypeError(`Dossier de données invalide : ${folder}`)
    const separator = sep()
    DataFiles.dataPath = folder.endsWith(separator) ? folder : folder + separator
  }

  static async createDirectory(sub = '') {
    DataFiles.refuseWhileMoving()
    let path = DataFiles.dataPath + sub
    if (path.endsWith(sep())) path = path.slice(0, -sep().length)
    await DataFiles.track(mkdir(path, { recursive: true }))
  }

  // Removes a picture that was imported into the pictures folder for a
  // record that could not be saved: nothing refers to it. A reference of any
  // other form (empty, a built-in picture's key, a path leaving the folder)
  // is left alone.
  static async removeImportedPicture(reference) {
    const prefix = DataFiles.picturesFolder + sep()
    if (typeof reference !== 'string' || !reference.startsWith(prefix)) return
    const name = reference.slice(prefix.length)
    if (name === '' || name.includes(sep()) || name === '..' || name === '.') return
    await remove(DataFiles.getFilePath(name, DataFiles.picturesFolder))
  }

  static getFilePath(name, sub) {
    return sub ? DataFiles.dataPath + sub + sep() + name : DataFiles.dataPath + name
  }

  // config.json written by the first-run set-up and by the settings dialog
  // when the user takes a folder that already holds data: pretty-printed.
  static initConfigFile(folder) {
    return DataFiles.track(DataFiles.writeConfigFile(folder))
  }

  static async writeConfigFile(folder) {
    try {
      const configDir = await appConfigDir()
      const dataFolder = folder || configDir
      await writeTextFile(await join(configDir, configFileName), JSON.stringify({ dataPath: dataFolder }, null, 2))
      return dataFolder
    } catch (cause) {
      console.error('Error initializing config file:', cause)
      throw cause
    }
  }

  static async initSettingsFile(folder) {
    try {
      DataFiles.refuseWhileMoving()
      await DataFiles.track(writeTextFile(folder + sep() + settingsFileName, settingsText(defaultSettings)))
      return true
    } catch (cause) {
      console.error('Error initializing settings file:', cause)
      throw cause
    }
  }

  // Merges `changes` into folder's settings.json as it stands now, under the
  // lock that every window of Velmora on the folder takes (see
  // src/commands/settings_file.hpp); `whole` stands in for a file that is not
  // there. Writes go one after another, in the order asked. Resolves with the
  // settings as stored.
  static saveSettingsFile(folder, changes, whole = changes) {
    // Asked while the folder moves, a write is refused; asked before, it is
    // one the move waits for.
    try {
      DataFiles.refuseWhileMoving()
    } catch (refusal) {
      return Promise.reject(refusal)
    }
    const write = DataFiles.settingsWrites.then(() => saveSettings(folder, changes, whole))
    DataFiles.settingsWrites = write.catch(() => {})
    return DataFiles.track(write)
  }
}

export default DataFiles
