// The print page resolves every built-in example picture once, when it starts:
// a result may name one by its key instead of a path.
import { resolveResource } from '../ui/shell/path.js'
import { builtinPictures, picturesFolder } from '../ui/data/builtin-pictures.js'

// Resolves the files of every built-in key: { key: absolute path }.
export async function resolveBuiltinPictures() {
  const entries = await Promise.all(
    Object.entries(builtinPictures).map(async ([key, picture]) => [key, await resolveResource(picturesFolder + picture.url)]),
  )
  return Object.fromEntries(entries)
}
