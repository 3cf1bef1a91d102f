// Pictures of a pupil's results in the real window: a photo imported through
// the native file chooser (driven with xdotool, typing the path as a person
// would, and reading its location field back before pressing Return), an
// example picture found in the gallery, removal, a picture whose file has
// gone, and the pictures shown again after a restart.
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync, readdirSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { typeFrench } from './lib/french-keys.js'
import { waitWhileMoving } from './lib/progress.js'
import { clearSelection, selectedText } from './lib/xdotool.js'
import { studentSteps } from './student-steps.js'

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim()
// A window closing during the search makes xdotool complain on its error
// output; the next look sees the windows as they are.
const visibleWindows = () => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', '.'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    })
      .split('\n')
      .filter(Boolean)
  } catch {
    return []
  }
}

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'
const JUMP = '24ca7abf-341b-4651-8e55-3d965821917e'

let app
let ui
let alice
let skills
let photo
let folders
// At first start the data folder is the configuration folder.
const dataFolder = () => folders.appConfig

beforeAll(async () => {
  app = await launch()
  folders = app.folders
  ui = studentSteps(app)
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  alice = pupils[0]
  const { rows } = await ui.firstSkillPath(alice.id)
  // The first three skills of the tree, with the domain and main skill above each.
  skills = rows
    .filter((r) => r.depth === 2)
    .slice(0, 3)
    .map((skill) => {
      const main = rows.find((r) => r.id === skill.parent)
      return { id: skill.id, title: skill.title, path: [main.parent, main.id, skill.id] }
    })
  const photos = join(folders.home, 'Photos')
  mkdirSync(photos, { recursive: true })
  photo = join(photos, 'SORTIE.JPG')
  copyFileSync(join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg'), photo)
  await ui.openPupil('Alice')
})
afterAll(() => closeApp(app))

async function openSkill(skill) {
  await ui.selectSkill(skill.path)
  await app.waitForText(skill.title, { css: '[data-testid=skill-form-title]', exact: true })
  await app.waitForElement('[data-testid=skill-form-card] [data-testid=picture-loader]')
}

const click = (css) => app.waitForElement(css).then((el) => app.driver.executeScript((e) => e.click(), el))

// The picture of the result form once it has loaded (or failed): its natural
// size and source, or null while it is still on its way.
const shownPicture = () =>
  app.driver.executeScript(() => {
    const missing = document.querySelector('[data-testid=skill-form-card] [data-testid=picture-missing]')
    if (missing) return { missing: true }
    const img = document.querySelector('[data-testid=skill-form-card] [data-testid=picture-image]')
    if (!img || !img.complete || img.naturalWidth === 0) return null
    return { width: img.naturalWidth, height: img.naturalHeight, src: img.getAttribute('src') }
  })

// Colours at the corners of the picture as the page shows it.
const cornerColours = () =>
  app.run(`
    const img = document.querySelector('[data-testid=skill-form-card] [data-testid=picture-image]')
    const copy = new Image()
    copy.crossOrigin = 'anonymous'
    copy.src = img.src
    await copy.decode()
    const canvas = document.createElement('canvas')
    canvas.width = copy.naturalWidth
    canvas.height = copy.naturalHeight
    const context = canvas.getContext('2d')
    context.drawImage(copy, 0, 0)
    const at = (x, y) => {
      const [r, g, b] = context.getImageData(x, y, 1, 1).data
      return r > 150 && g < 100 ? 'red' : b > 150 && r < 120 ? 'blue' : r > 180 && g > 150 ? 'yellow' : [r, g, b].join(',')
    }
    const w = canvas.width - 1
    const h = canvas.height - 1
    return { topLeft: at(10, 10), topRight: at(w - 10, 10), bottomRight: at(w - 10, h - 10) }
  `)

// Presses "Ajouter une photo" and waits for the file chooser.
async function openChooser() {
  const before = new Set(visibleWindows())
  await click('[data-testid=skill-form-card] [data-testid=picture-import]')
  const chooser = await app.waitUntil(() => visibleWindows().find((id) => !before.has(id)), 10000, 'the file chooser')
  xdotool('windowfocus', '--sync', chooser)
  return chooser
}

// What the teacher sees while the chooser is driven: whether it is still up
// and has the keyboard, what its location field holds selected, the page's
// notifications, and the picture field (importing, or its picture).
const onScreen = async (chooser) => ({
  chooser: visibleWindows().includes(chooser),
  keyboard: xdotool('getwindowfocus') === chooser ? 'chooser' : 'elsewhere',
  field: selectedText(),
  notifications: (await ui.notifications()).map((n) => n.text),
  importing: (await ui.count('[data-testid=skill-form-card] [data-testid=picture-busy]')) > 0,
  picture: await shownPicture(),
})

// Puts `path` into the chooser's location field: Ctrl+L opens the field,
// Ctrl+A selects what it holds, the path is typed over it, and Ctrl+A selects
// it again to be read back. A chooser just shown drops the keys that come
// before it is ready for them (on a busy machine, seconds after its window
// shows); the round leaves the same field whatever it held, so it is made
// again once the field has stood still holding something else.
async function fillLocation(chooser, path) {
  clearSelection()
  let last
  for (let round = 0; round < 5; round++) {
    // Nothing typed here closes the chooser, so it is still there to focus.
    xdotool('windowfocus', '--sync', chooser)
    xdotool('key', 'ctrl+l', 'ctrl+a')
    typeFrench(path)
    xdotool('key', 'ctrl+a')
    try {
      return await waitWhileMoving(selectedText, (text) => text === path, 'the path in the location field', { still: 10000 })
    } catch (error) {
      last = error.last
    }
  }
  throw new Error(`The chooser's location field held ${JSON.stringify(last)}, not the path: ${JSON.stringify(await onScreen(chooser))}`)
}

// Presses `key` until the chooser has gone: a key that the field takes for
// itself (its completion) leaves the chooser up with nothing moving, and it is
// pressed again then.
async function pressUntilGone(chooser, key) {
  let last
  for (let press = 0; press < 3; press++) {
    if (press > 0) {
      // The keyboard given back, should it have gone; the chooser may just
      // have gone itself, and the key then reaches no one.
      try {
        xdotool('windowfocus', chooser)
      } catch {
        // Gone in the meantime.
      }
    }
    xdotool('key', key)
    try {
      return await waitWhileMoving(
        () => onScreen(chooser),
        (seen) => !seen.chooser,
        `the chooser to go after ${key}`,
        { still: 10000 },
      )
    } catch (error) {
      last = error.last
    }
  }
  throw new Error(`The file chooser stayed after ${key}: ${JSON.stringify(last)}`)
}

// Imports a file through the chooser, typing its path as a teacher would.
async function importThroughChooser(path) {
  const chooser = await openChooser()
  await fillLocation(chooser, path)
  await pressUntilGone(chooser, 'Return')
  return chooser
}

// Waits for the imported picture for as long as the import moves on; what
// stands still fails, telling what the chooser and the page showed.
const importedPicture = async (chooser, what) =>
  (
    await waitWhileMoving(
      () => onScreen(chooser),
      (seen) => seen.picture,
      what,
    )
  ).picture

const stored = () => ui.result(alice.id, skills.current.id)

// Presses "Gallerie d'images" and gives the milliseconds until the gallery
// holds its nine pictures, each decoded, and the next frame has been drawn.
const openGalleryTimed = () =>
  app.run(`
    const button = document.querySelector('[data-testid=skill-form-card] [data-testid=picture-gallery-open]')
    const start = performance.now()
    button.click()
    const images = await new Promise((resolve) => {
      const check = () => {
        const found = [...document.querySelectorAll('[data-testid=gallery-card] img')]
        if (found.length === 9) resolve(found)
        else requestAnimationFrame(check)
      }
      check()
    })
    await Promise.all(images.map((image) => image.decode()))
    await new Promise((resolve) => requestAnimationFrame(() => resolve()))
    return performance.now() - start
  `)

const summary = (times) => {
  const sorted = [...times].sort((a, b) => a - b)
  const f = (ms) => ms.toFixed(1)
  return `min ${f(sorted[0])} ms, median ${f(sorted[Math.floor(sorted.length / 2)])} ms, max ${f(sorted.at(-1))} ms`
}

describe('the picture of a result', () => {
  test('a photo taken sideways is imported upright into pictures/ under a new UUID name, extension kept', async () => {
    skills.current = skills[0]
    await openSkill(skills[0])
    // Cancelled first: a notice, and the field as it was. The path is typed
    // first, which shows that the chooser takes keys by then: Escape cancels
    // rather than going before the chooser is ready for it.
    const chooser = await openChooser()
    await fillLocation(chooser, photo)
    await pressUntilGone(chooser, 'Escape')
    await ui.waitForNotification('Problème dans la sélection', 'negative')
    await app.waitForElement('[data-testid=skill-form-card] [data-testid=picture-import]')
    expect(await ui.count('[data-testid=skill-form-card] [data-testid=picture-image]')).toBe(0)

    const picture = await importedPicture(await importThroughChooser(photo), 'the imported picture')
    expect(picture).toMatchObject({ width: 298, height: 496 })
    expect(await cornerColours()).toEqual({ topLeft: 'yellow', topRight: 'red', bottomRight: 'blue' })

    const reference = await app.waitUntil(async () => (await stored())?.picture, 5000, 'the stored reference')
    expect(reference).toMatch(new RegExp(`^pictures/${UUID}\\.JPG$`))
    expect(readdirSync(join(dataFolder(), 'pictures'))).toEqual([reference.slice('pictures/'.length)])
    expect(picture.src).toBe('asset://localhost/' + encodeURIComponent(join(dataFolder(), reference)))

    // Full screen, and closed by a click on the picture.
    await click('[data-testid=skill-form-card] [data-testid=picture-preview-open]')
    const preview = await app.waitForVisible('[data-testid=picture-preview] img')
    expect(await preview.getAttribute('src')).toBe(picture.src)
    await app.driver.executeScript((e) => e.click(), preview)
    await ui.waitForNoDialog()
  })

  test('the gallery finds "Sauter un obstacle" for "motricite"; the pick is shown and stored by its key', async () => {
    skills.current = skills[1]
    await openSkill(skills[1])
    // How long the gallery takes to open with its nine pictures: the first
    // opening, then twelve more (the close button in between).
    const times = []
    for (let run = 0; run < 13; run++) {
      times.push(await openGalleryTimed())
      await click('[data-testid=picture-gallery] [data-testid=dialog-close]')
      await ui.waitForNoDialog()
    }
    console.log(`Gallery opening with nine pictures: first ${times[0].toFixed(1)} ms; then ${summary(times.slice(1))} (12 runs)`)

    await click('[data-testid=skill-form-card] [data-testid=picture-gallery-open]')
    await app.waitUntil(async () => (await ui.count('[data-testid=gallery-card]')) === 9, 5000, 'nine cards')
    await ui.type(await app.waitForVisible('input[data-testid=gallery-search]'), 'motricite')
    await app.waitUntil(async () => (await ui.count('[data-testid=gallery-card]')) === 1, 5000, 'one card left')
    await app.waitForText('Sauter un obstacle', { css: '[data-testid=gallery-card] .ellipsis', exact: true })
    await click(`[data-testid=gallery-card][data-key="${JUMP}"]`)
    await ui.dialogButton('Valider')
    await ui.waitForNoDialog()

    const picture = await app.waitUntil(shownPicture, 10000, 'the example picture')
    expect(picture).toMatchObject({ width: 1024, height: 1024 })
    expect(decodeURIComponent(picture.src)).toMatch(/\/_up_\/public\/skills\/sauter_obstacle\.jpg$/)
    await app.waitUntil(async () => (await stored())?.picture === JUMP, 5000, 'the key stored')
  })

  test('removing the picture clears the reference and leaves the files; the gallery keeps its search and selection', async () => {
    await click('[data-testid=skill-form-card] [data-testid=picture-remove]')
    await app.waitUntil(async () => (await stored())?.picture === '', 5000, 'the reference cleared')
    await app.waitForElement('[data-testid=skill-form-card] [data-testid=picture-import]')
    expect(await ui.count('[data-testid=skill-form-card] [data-testid=picture-image]')).toBe(0)
    expect(readdirSync(join(dataFolder(), 'pictures'))).toHaveLength(1)

    // Picked again: same search, same card selected, straight to "Valider".
    await click('[data-testid=skill-form-card] [data-testid=picture-gallery-open]')
    await app.waitForElement('.picture-gallery__card--selected')
    expect(await ui.count('[data-testid=gallery-card]')).toBe(1)
    await ui.dialogButton('Valider')
    await ui.waitForNoDialog()
    await app.waitUntil(async () => (await stored())?.picture === JUMP, 5000, 'the key stored again')
  })

  test("a second photo is imported; its file is then deleted behind the program's back", async () => {
    skills.current = skills[2]
    await openSkill(skills[2])
    await importedPicture(await importThroughChooser(photo), 'the second imported picture')
    const reference = await app.waitUntil(async () => (await stored())?.picture, 5000, 'the stored reference')
    expect(readdirSync(join(dataFolder(), 'pictures'))).toHaveLength(2)
    rmSync(join(dataFolder(), reference))
  })

  test('after a restart the pictures show again; the one whose file is gone shows "Image introuvable" and keeps its reference', async () => {
    const lostReference = (await stored()).picture
    await app.quit()
    app = await launch({ folders })
    ui = studentSteps(app)
    await app.waitForElement('.q-drawer .q-item')
    await ui.openPupil('Alice')

    await openSkill(skills[0])
    expect(await app.waitUntil(shownPicture, 10000, 'the imported picture')).toMatchObject({ width: 298, height: 496 })
    await openSkill(skills[1])
    expect(await app.waitUntil(shownPicture, 10000, 'the example picture')).toMatchObject({ width: 1024, height: 1024 })

    await openSkill(skills[2])
    expect(await app.waitUntil(shownPicture, 10000, 'the placeholder')).toEqual({ missing: true })
    await app.waitForText('Image introuvable', { css: '[data-testid=skill-form-card] [data-testid=picture-missing] div', exact: true })
    await app.waitForElement('[data-testid=skill-form-card] [data-testid=picture-remove]')
    // The next save of the result keeps the reference.
    await ui.type(await app.waitForVisible('textarea[data-testid=result-comment]'), 'Photo à retrouver')
    await app.waitUntil(async () => (await stored())?.comment === 'Photo à retrouver', 5000, 'the comment stored')
    expect((await stored()).picture).toBe(lostReference)

    // The file comes back (a disk mounted again): the picture shows the next
    // time the field shows it, without a reload of the page.
    copyFileSync(join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg'), join(dataFolder(), lostReference))
    await openSkill(skills[0])
    expect(await app.waitUntil(shownPicture, 10000, 'the first picture')).toMatchObject({ width: 298 })
    await openSkill(skills[2])
    expect(await app.waitUntil(shownPicture, 10000, 'the picture back')).toMatchObject({ src: expect.stringContaining('asset://') })
    expect(await shownPicture()).not.toEqual({ missing: true })
  })
})
