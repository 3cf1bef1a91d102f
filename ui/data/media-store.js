// The "media" store: the paths of the nine example pictures that ship with the
// program, resolved in its resource folder (the catalogue itself lies in
// builtin-pictures.js), the URLs under which the page shows picture files, and
// the import of a picture file into the data folder.
import { defineStore } from 'pinia'
import { v4 as uuidv4 } from 'uuid'
import { copyPicture } from '../shell/commands.js'
import { open as openChooser } from '../shell/dialog.js'
import { convertFileSrc } from '../shell/invoke.js'
import { extname, join, resolveResource } from '../shell/path.js'
import { AppError } from './app-error.js'
import { builtinPictures, picturesFolder } from './builtin-pictures.js'
import { DataFiles } from './data-files.js'

export { builtinPictures, picturesFolder }

// Beside each picture, in the folder "thumbs", the same picture reduced to
// what a gallery card shows: nine full-size decodes would make the gallery
// slow to open.
export function thumbnailPath(path) {
  const cut = path.lastIndexOf('/') + 1
  return path.slice(0, cut) + 'thumbs/' + path.slice(cut)
}

export const useMediaStore = defineStore('media', {
  state: () => ({
    picturesList: {},
    loaded: false,
  }),

  actions: {
    // The URL under which the page may show a local picture file.
    fileUrl(path) {
      return convertFileSrc(path)
    },

    // Asks the teacher for a picture file with the system's chooser and gives
    // its path; a cancelled choice fails with a French text.
    async choosePictureFile() {
      const chosen = await openChooser({
        multiple: false,
        directory: false,
        filters: [{ name: 'Image', extensions: ['png', 'jpeg', 'jpg'] }],
      })
      if (typeof chosen !== 'string') throw new AppError('Problème dans la sélection')
      return chosen
    },

    // Copies a picture file into the data folder's "pictures", turned upright
    // and shrunk on the way, under a new name of its own. Gives the picture
    // reference ("pictures/<uuid>.<ext>"), or null when the command declined
    // the file; a failure of the copy is told as an AppError.
    async importPicture(chosenPath) {
      await DataFiles.createDirectory(DataFiles.picturesFolder)
      const extension = await extname(chosenPath)
      const reference = await join(DataFiles.picturesFolder, `${uuidv4()}.${extension}`)
      let copied
      try {
        copied = await copyPicture(chosenPath, DataFiles.getFilePath(reference), true)
      } catch (error) {
        throw new AppError(error)
      }
      return copied === true ? reference : null
    },

    // Resolves the nine files at once and sets the list in one go, in the
    // catalogue's order, so a reader sees either nothing or all nine. When one
    // resolution fails the list stays empty for the run; the promise then never
    // settles, since its one caller does not wait for it.
    updatePicturesPath() {
      const entries = Object.entries(builtinPictures)
      return new Promise((resolve) => {
        Promise.all(entries.map(([, picture]) => resolveResource(picturesFolder + picture.url))).then(
          (paths) => {
            const list = {}
            entries.forEach(([key, picture], index) => {
              list[key] = { title: picture.title, tags: [...picture.tags], url: picture.url, path: paths[index] }
            })
            this.picturesList = list
            this.loaded = true
            resolve()
          },
          (error) => console.error('Error updating pictures path:', error),
        )
      })
    },
  },
})
