// The data folder's move as the page takes part in it. Before the native
// move_data renames anything, the page writes its database whole and closes
// it (no -wal or -shm file stays behind) and stops writing into the data
// folder; from then until the relaunch every write fails with a French text
// instead of landing in the folder the data is leaving. move_data records the
// move in a journal beside config.json and rewrites config.json itself; a
// journal that the start-up could neither finish nor undo stops the page
// before it opens or creates any database.
import { startFacts } from '../shell/app.js'
import { moveData } from '../shell/commands.js'
import { exists, readTextFile } from '../shell/fs.js'
import { join } from '../shell/path.js'
import { relaunch } from '../shell/process.js'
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

// Why the native start-up keeps the data folder closed for this run, as it
// tells every page: null when the data may be opened, otherwise { cause,
// detail, journal, configFile, dataFolder, source, target }. The cause is one of
// "other-window" (a move is recorded and another window of Velmora is open),
// "no-lock" (the lock beside config.json could not be taken), "move-stuck"
// (the move could be neither finished nor undone, a folder out of reach),
// "journal-unreadable" or "journal-damaged" (the journal is not what a move
// writes, so nothing was done from it), "config-unreadable" (config.json is
// not a file that can be read, so which folder holds the data is unknown). The folders are empty texts when
// the journal does not name them.
export function startRefusal() {
  const refusal = startFacts().dataFolderRefusal
  return refusal && typeof refusal.cause === 'string' ? refusal : null
}

const quoted = (text) => `« ${text} »`

// The folders a move recorded in the journal, as a sentence's end.
function betweenFolders({ source, target }) {
  return source && target ? ` de ${quoted(source)} vers ${quoted(target)}` : ''
}

// What the window says instead of the start-up while the data stays closed:
// a title, the paragraphs in order (what happened, then what to do), and the
// native side's own account.
export function startRefusalText(refusal) {
  const folders = betweenFolders(refusal)
  const journal = quoted(refusal.journal)
  const relaunch = 'puis cliquez sur « Relancer Velmora ».'
  let paragraphs
  switch (refusal.cause) {
    case 'other-window':
      paragraphs = [
        `Un déplacement des données${folders} a été interrompu, et une autre fenêtre de Velmora est ouverte : ` +
          "il ne peut être terminé ni annulé tant qu'elle l'est. Rien n'a été effacé.",
        `Fermez toutes les autres fenêtres de Velmora, ${relaunch}`,
      ]
      break
    case 'no-lock':
      paragraphs = [
        `Un déplacement des données${folders} a été interrompu, et Velmora ne peut vérifier qu'aucune autre fenêtre ` +
          "n'utilise les données. Rien n'a été effacé.",
        `Fermez toutes les autres fenêtres de Velmora, ${relaunch}`,
      ]
      break
    case 'move-stuck':
      paragraphs = [
        `Le déplacement des données${folders} a été interrompu et n'a pu être ni terminé ni annulé. Rien n'a été effacé.`,
        `Rendez ces deux répertoires accessibles (disque branché), ${relaunch}`,
      ]
      break
    case 'config-unreadable':
      paragraphs = [
        `Un déplacement des données${folders} a été interrompu, et le fichier de configuration ${quoted(refusal.configFile)} ` +
          "ne peut être lu : Velmora ne peut savoir où en sont les données. Rien n'a été déplacé ni effacé.",
        `Remplacez ce fichier par un fichier ordinaire qui nomme le répertoire des données, ${relaunch}`,
      ]
      break
    default: {
      const where =
        refusal.source && refusal.target
          ? `Les données se trouvent dans ${quoted(refusal.source)}, dans ${quoted(refusal.target)} ou partagées entre les deux.`
          : `Les données se trouvent dans ${quoted(refusal.dataFolder || 'le répertoire de configuration')} ou dans le répertoire choisi pour le déplacement.`
      paragraphs = [
        `Un déplacement des données a été interrompu, et son journal ${journal} est ${
          refusal.cause === 'journal-unreadable' ? 'illisible' : 'abîmé'
        } : Velmora ne peut savoir où en sont les données. Rien n'a été déplacé ni effacé.`,
        where,
        `Réunissez « settings.json », « data.sqlite » et « pictures » dans un seul de ces répertoires, faites-le nommer ` +
          `par le fichier de configuration ${quoted(refusal.configFile)}, supprimez le journal ${journal}, ${relaunch}`,
      ]
    }
  }
  return {
    title: 'Velmora ne peut pas ouvrir les données',
    paragraphs,
    journal: refusal.journal,
    detail: refusal.detail,
  }
}

// Throws an AppError when the data folder must stay closed: the start-up
// shows the refusal itself and opens nothing, and the settings store calls
// this before it reads config.json, so that no database is opened or created
// in either folder of a recorded move. A journal the native start-up did not
// report (one put there since) stops the start-up too.
export async function refuseUnfinishedMove(configDir) {
  const refusal = startRefusal()
  if (refusal) throw new AppError(startRefusalText(refusal).paragraphs.join(' '))
  const journal = await join(configDir, moveJournalName)
  if (!(await exists(journal))) return
  let folders = ''
  try {
    const { source, target } = JSON.parse(await readTextFile(journal))
    if (typeof source === 'string' && typeof target === 'string') folders = betweenFolders({ source, target })
  } catch {
    // An unreadable journal still stops the start-up; the folders stay unnamed.
  }
  throw new AppError(
    `Le déplacement des données${folders} n'est pas terminé (journal ${quoted(journal)}). ` +
      "Rien n'a été effacé : fermez les autres fenêtres de Velmora, puis relancez Velmora.",
  )
}

// Starts the program anew, to try again once the teacher has done what the
// refusal asks.
export function relaunchAfterRefusal() {
  return relaunch()
}
