// The "media" store: the paths of the nine example pictures that ship with the
// program, resolved in its resource folder (the catalogue itself lies in
// builtin-pictures.js).
import { defineStore } from 'pinia'
import { resolveResource } from '../shell/path.js'
import { builtinPictures, picturesFolder } from './builtin-pictures.js'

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
