// A second start of Velmora is a second process with its own window, and the
// page's events do not reach it: a window learns that the other changed the
// data when it gets the focus back, and when the native side's watch of the
// data folder says the database or settings.json changed. Then it reads again
// what it shows. Its own writes change the files too; it tells them apart by
// the database's data_version, which moves only for another connection's
// commits, and by the settings text it last read or wrote.
import { watchDataFolder } from '../shell/commands.js'
import { listen } from '../shell/event.js'
import { SchoolDatabase } from './school-database.js'
import { settingsFileName } from './data-files.js'

export const dataFolderChangedEvent = 'data-folder-changed'

// Reads the database's data_version when asked, one read at a time; a call
// while a read runs asks for one more after it. `changed()` runs when the
// version moved since the previous read (the first read only takes it).
export function databaseChangeCheck(changed) {
  let version = null
  let running = null
  let again = false

  async function readOnce() {
    const db = await SchoolDatabase.get()
    const now = await db.dataVersion()
    const moved = version !== null && now !== version
    version = now
    if (moved) changed()
  }

  return function check() {
    if (running) {
      again = true
      return running
    }
    running = (async () => {
      try {
        do {
          again = false
          await readOnce()
        } while (again)
      } finally {
        running = null
      }
    })()
    return running
  }
}

// Starts watching for the other windows' changes: `databaseChanged()` runs
// when another window committed to the database, and the settings store
// reads settings.json again when it changed. Failures are left to the
// console: the next write still tells the teacher what it could not do.
//
// The other window's commit is in the WAL before this window can see it (the
// index of the WAL is updated after, in shared memory no file monitor sees),
// and a small commit is one write: its only event may come first, and then
// data_version has not moved yet. So a change told is checked again a little
// after the last event.
const laterChecks = [250, 2000]

export function watchOtherWindows({ settings, databaseChanged, target = globalThis.window }) {
  const checkDatabase = databaseChangeCheck(databaseChanged)
  let timers = []
  const checkNowAndLater = () => {
    checkDatabase().catch(console.error)
    timers.forEach(clearTimeout)
    timers = laterChecks.map((delay) => setTimeout(() => checkDatabase().catch(console.error), delay))
  }
  const checkAll = () => {
    settings.reloadSettings().catch(console.error)
    checkDatabase().catch(console.error)
  }
  checkDatabase().catch(console.error)
  listen(dataFolderChangedEvent, (event) => {
    if (event.payload?.file === settingsFileName) settings.reloadSettings().catch(console.error)
    else checkNowAndLater()
  }).catch(console.error)
  target?.addEventListener('focus', checkAll)
  watchDataFolder(settings.dataPath).catch(console.error)
}
