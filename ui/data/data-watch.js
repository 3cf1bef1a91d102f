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
// The version counts on one connection only: once the database was opened
// anew (after a move that was given up), what happened in between cannot be
// known, and the first read on the new connection tells a change.
// While the data folder is closed for a move nothing is read: the changes
// told then are the move's own (the database settled, the renames and their
// undoing), the teacher did nothing that could fail, and opening the
// database would show her the moving text.
export function databaseChangeCheck(changed) {
  let version = null
  let readOn = null
  let running = null
  let again = false

  async function readOnce() {
    if (SchoolDatabase.closedForMove) return
    const db = await SchoolDatabase.get()
    const now = await db.dataVersion()
    const moved = version !== null && (db !== readOn || now !== version)
    version = now
    readOn = db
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
// The SQL plug-in of the other window touches the WAL once its commit can be
// read, so the last change told of a commit comes after it: one check per
// change told is enough.
export function watchOtherWindows({ settings, databaseChanged, target = globalThis.window }) {
  const checkDatabase = databaseChangeCheck(databaseChanged)
  const checkAll = () => {
    settings.reloadSettings().catch(console.error)
    checkDatabase().catch(console.error)
  }
  checkDatabase().catch(console.error)
  listen(dataFolderChangedEvent, (event) => {
    if (event.payload?.file === settingsFileName) settings.reloadSettings().catch(console.error)
    else checkDatabase().catch(console.error)
  }).catch(console.error)
  target?.addEventListener('focus', checkAll)
  watchDataFolder(settings.dataPath).catch(console.error)
}
