import { invoke } from './invoke.js'

// The application's own native commands, one function each; pages and
// components call these and never `invoke` itself. Every promise resolves with
// the command's answer or rejects with its error text.

// Opens the print window ("print-window") on the booklet of the pupil shown.
export const printNotebook = () => invoke('print_notebook')

// Copies a picture; with `resize` it is turned upright and shrunk on the way.
export const copyPicture = (src, dest, resize) => invoke('copy_picture', { src, dest, resize })

// The names of the pictures in a folder.
export const getAllPictures = (picturesPath) => invoke('get_all_pictures', { picturesPath })

// Shows a file or folder in the file manager.
export const showInFolder = (path) => invoke('show_in_folder', { path })

// The SHA-256 digest of a text, 64 upper-case hexadecimal digits.
export const getSha256Hash = (strToHash) => invoke('get_sha256_hash', { strToHash })

// Moves the data (database, settings, pictures) from one folder to another.
export const moveData = (srcFolder, targetFolder) => invoke('move_data', { srcFolder, targetFolder })

// The version published on the product's web site, and its change log.
export const getVersion = () => invoke('get_version')
export const getChangelog = () => invoke('get_changelog')

// Merges `changes` into the data folder's settings.json as it stands now,
// under the lock every window of Velmora on that folder takes; `fallback` is
// written when there is no file. Both go as JSON texts, which keep the order
// of their keys. Resolves with the settings as stored.
export const saveSettings = (folder, changes, fallback) =>
  invoke('save_settings', { folder, changes: JSON.stringify(changes), fallback: JSON.stringify(fallback) })

// Watches the data folder from now on: a change of the database or of
// settings.json, by this process or another, comes as the shell event
// "data-folder-changed" with { file }.
export const watchDataFolder = (folder) => invoke('watch_data_folder', { folder })
