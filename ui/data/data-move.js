// The data folder's move as the page takes part in it. Before the native
// move_data renames anything, the page writes its database whole and closes
// it (no -wal or -shm file stays behind) and stops writing into the data
// folder; from then until the relaunch every write fails with a French text
// instead of landing in the folder the data is leaving. move_data records the
// move in a journal beside config.json and rewrites config.json itself; a
// journal that the start-up could neither finish nor undo stops the page
// before it opens or creates any database.
import { moveData } from '../shell/commands.js'
import { exists, readTextFile } from '../shell/fs.js'
import { join } from '../shell/path.js'
import { AppError } from './app-error.js'
import { DataFiles } from './data-files.js'
import { SchoolDatabase } from './school-database.js'

export const moveJournalName = 'data-move.json'

// Moves the data from `source` to `target`. When the move is refused or
// undone, the data folder is open again as before and the rejection goes on.
export async function moveDataFolder(source, target) {
  await DataFiles.closeForMove()
  try {
    await SchoolDatabase.closeForMove()
    await moveData(source, target)
  } catch (cause) {
    DataFiles.reopenAfterMove()
    SchoolDatabase.reopenAfterMove()
    throw cause
  }
}

// Throws the AppError that names both folders when a move is still recorded
// beside config.json: the start-up of the native side finishes or undoes an
// interrupted move before the page loads, so one still there could be
// neither (a folder out of reach), and its data may be split between them.
export async function refuseUnfinishedMove(configDir) {
  const journal = await join(configDir, moveJournalName)
  if (!(await exists(journal))) return
  let folders = ''
  try {
    const { source, target } = JSON.parse(await readTextFile(journal))
    if (typeof source === 'string' && typeof target === 'string') folders = ` de « ${source} » vers « ${target} »`
  } catch {
    // An unreadable journal still stops the start-up; the folders stay unnamed.
  }
  throw new AppError(
    `Le déplacement des données${folders} a été interrompu et n'a pu être ni terminé ni annulé. ` +
      "Rien n'a été effacé : rendez ces deux répertoires accessibles (disque branché), puis relancez Velmora.",
  )
}
