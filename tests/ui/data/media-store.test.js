import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { builtinPictures, thumbnailPath, useMediaStore } from '../../../ui/data/media-store.js'
import { resourceDir } from '../../../ui/shell/path.js'
import { waitFor } from './data-test-kit.js'

// The keys are written into stored results and settings: they, and the order
// of the gallery, must never change.
const catalogue = [
  ['352a3133-629c-4c0b-bb63-9d6d5a536612', "Compter jusqu'à 3", ['compter', 'mathématiques'], 'compter3.jpg'],
  ['42f5b702-3ebb-40fc-a51a-78618fca0b6a', "Constellation jusqu'à 6", ['constellation', 'mathématiques'], 'constellation6.jpg'],
  ['5ea56462-7063-4bed-9808-4f0d36453550', "Comptine jusqu'à 3", ['comptine', 'numérique', 'mathématiques'], 'comptine3.jpg'],
  ['380dea0b-9fbf-4d8d-bfe8-3f6eb384f794', "Comptine jusqu'à 10", ['comptine', 'numérique', 'mathématiques'], 'comptine10.jpg'],
  ['596d7313-b071-4d92-86e9-f6c66617ca84', 'Je sais écrire mon prénom', ['écriture'], 'ecrire_prenom.jpg'],
  ['a41cd310-7cd9-4f59-ad5f-a0d62bc9cd20', 'Je sais tenir un crayon', ['écriture', 'tenir'], 'tenir_crayon.jpg'],
  ['b06ed750-60dd-479e-8045-994b5b889b04', "J'empile des cubes", ['manipulation'], 'cubes.jpg'],
  ['24ca7abf-341b-4651-8e55-3d965821917e', 'Sauter un obstacle', ['motricité'], 'sauter_obstacle.jpg'],
  ['0440c084-8521-4dfe-b05b-3aa2e26d48f4', "J'écris les chiffres jusqu'à 3", ['écriture', 'mathématiques'], 'ecrire_jusqua_3.jpg'],
]

// The real bridge to the harness, with some resolutions answered late or
// refused: `plan(path)` gives { delay } or { fail } for one request.
const bridge = globalThis.__VELMORA_INTERNALS__
function reshapeResolutions(plan) {
  globalThis.__VELMORA_INTERNALS__ = {
    ...bridge,
    invoke(cmd, args) {
      const step = cmd === 'plugin:path|resolve_directory' && args.path ? plan(args.path) : {}
      if (step.fail) return Promise.reject(step.fail)
      const answer = bridge.invoke(cmd, args)
      return step.delay ? answer.then((value) => new Promise((r) => setTimeout(() => r(value), step.delay))) : answer
    },
  }
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  globalThis.__VELMORA_INTERNALS__ = bridge
  vi.restoreAllMocks()
})

describe('media store', () => {
  it('holds the catalogue with its fixed keys, titles, tags and files, in order', () => {
    expect(Object.entries(builtinPictures).map(([key, p]) => [key, p.title, p.tags, p.url])).toEqual(catalogue)
  })

  it('resolves the nine files in the resource folder, in catalogue order whatever order the answers come in', async () => {
    // The first pictures answer last.
    reshapeResolutions((path) => ({ delay: 10 * (9 - catalogue.findIndex(([, , , url]) => path.endsWith(url))) }))
    const media = useMediaStore()
    expect(media.loaded).toBe(false)
    expect(media.picturesList).toEqual({})
    const before = media.picturesList

    await media.updatePicturesPath()

    const resources = await resourceDir()
    expect(media.loaded).toBe(true)
    expect(media.picturesList).not.toBe(before)
    expect(Object.keys(media.picturesList)).toEqual(catalogue.map(([key]) => key))
    for (const [key, title, tags, url] of catalogue) {
      expect(media.picturesList[key]).toEqual({ title, tags, url, path: `${resources}/_up_/public/skills/${url}` })
    }
    expect(media.picturesList['00000000-0000-4000-8000-000000000000']).toBeUndefined()
    expect(thumbnailPath(media.picturesList[catalogue[0][0]].path)).toBe(`${resources}/_up_/public/skills/thumbs/compter3.jpg`)
  })

  it('keeps none of the nine when one resolution fails, says so on the console and never settles', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    reshapeResolutions((path) => (path.endsWith('/cubes.jpg') ? { fail: 'no resource folder' } : {}))
    const media = useMediaStore()

    const settled = media.updatePicturesPath().then(
      () => 'resolved',
      () => 'rejected',
    )
    // The failure is handled once it is logged; whatever it would still settle
    // runs before the next macrotask.
    await waitFor(() => consoleError.mock.calls.length > 0)
    const outcome = await Promise.race([settled, new Promise((resolve) => setTimeout(() => resolve('pending'), 0))])

    expect(outcome).toBe('pending')
    expect(media.loaded).toBe(false)
    expect(media.picturesList).toEqual({})
    expect(consoleError).toHaveBeenCalledWith('Error updating pictures path:', 'no resource folder')
  })
})
