// The print window in the real program: "Imprimer" on a pupil page opens the
// second window "Impression" with that pupil's booklet, the print options go
// back to the main window, a second window is refused while one is open, and
// the booklet printed to a PDF file keeps its pictures whole, and its photos
// stored as JPEG.
import { afterEach, describe, expect, test } from 'vitest'
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launchApp, makeFolders } from './lib/app.js'
import { photoPixels, writePhoto } from './lib/photos.js'
import { closeApp } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'

const labelTaken = 'a webview with label `print-window` already exists'
const examplePicture = '352a3133-629c-4c0b-bb63-9d6d5a536612' // "Compter jusqu'à 3"

let app
afterEach(() => closeApp(app))

function printSteps(ui) {
  const d = () => app.driver
  const steps = {
    // Stores a result straight into the pupil's row, as the result form would.
    async setResult(studentId, skillId, result) {
      const data = JSON.stringify({ comment: '', obtainingMonth: '', valid: false, picture: '', skillId, ...result })
      await app.invoke('plugin:sql|execute', {
        db: ui.databaseKey(),
        query: 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
        values: [data, studentId, skillId],
      })
    },
    async skillsOf(studentId) {
      const rows = await ui.sql('SELECT id, title, depth FROM student_skill WHERE student = $1 ORDER BY position', [studentId])
      return rows.filter((r) => r.depth === 2)
    },
    // The handle of the window that is not `mainHandle`, once there is one.
    async printHandle(mainHandle) {
      return app.waitUntil(async () => (await d().getAllWindowHandles()).find((h) => h !== mainHandle), 15000, 'the print window')
    },
    // Switches to the print window and waits for its booklet to be laid out.
    async toBooklet(handle) {
      await d().switchTo().window(handle)
      await app.waitForElement('.print-app[data-ready=true]', 20000)
    },
    booklet: () =>
      d().executeScript(() => {
        const text = (css) => document.querySelector(css)?.textContent.trim() ?? null
        return {
          student: text('[data-testid=booklet-student]'),
          classroom: text('[data-testid=booklet-classroom]'),
          cover: [...document.querySelectorAll('[data-testid=booklet-cover] [data-testid^=cover-]')].map((el) => el.dataset.testid),
          evaluation: text('[data-testid=booklet-evaluation]'),
          skills: [...document.querySelectorAll('[data-testid=booklet-skill]')].map((el) => ({
            id: el.dataset.skillId,
            month: el.querySelector('[data-testid=booklet-month]')?.textContent.trim(),
            comment: el.querySelector('[data-testid=booklet-comment]')?.textContent.trim() ?? null,
            picture: el.querySelector('[data-testid=booklet-picture]')?.getAttribute('src') ?? null,
          })),
        }
      }),
    // Changes a toolbar option the way the teacher's choice would.
    choose: (testid, value) =>
      d().executeScript(
        (id, v) => {
          const el = document.querySelector(`[data-testid=${id}]`)
          el.value = v
          el.dispatchEvent(new Event('change', { bubbles: true }))
        },
        testid,
        value,
      ),
  }
  return steps
}

// A classroom with one pupil whose page is open, and the pupil's skills.
async function pupilOnDisplay({ env, folders } = {}) {
  app = await launchApp({ env, folders })
  const ui = studentSteps(app)
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  const alice = pupils[0]
  const print = printSteps(ui)
  const skills = await print.skillsOf(alice.id)
  return { ui, print, alice, skills }
}

// The X window of a program window by its title, and the windows from the
// top of the screen's stack to its bottom, as xwininfo lists them (there is
// no window manager under Xvfb: the X server's own stacking order is what is
// seen).
const xWindow = (title) =>
  Number(
    execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
      .trim()
      .split('\n')[0],
  )
function stackedWindows() {
  return execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' })
    .split('\n')
    .map((line) => line.match(/^\s+(0x[0-9a-f]+) "([^"]*)"/))
    .filter(Boolean)
    .map((m) => Number(m[1]))
}

// The system print dialog's X window, once it is open.
function printDialog() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^(Print|Imprimer)$'], { encoding: 'utf8' }).trim().split('\n')[0]
  } catch {
    return null
  }
}

// Presses "Imprimer" in the print window and waits until the print has ended.
async function pressPrint() {
  await app.driver.executeScript(() => document.querySelector('[data-testid=print-button]').click())
  await app.waitUntil(
    () => app.driver.executeScript(() => document.querySelector('[data-testid=print-button]').textContent.trim() === 'Imprimer'),
    30000,
    'the print ended',
  )
}

// The images of a PDF file as `pdfimages -list` gives them.
function pdfImages(file) {
  return execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .map((line) => line.trim().split(/\s+/))
    .filter((w) => w.length > 9)
    .map(([page, , type, width, height, color, , , enc]) => ({
      page: Number(page),
      type,
      width: Number(width),
      height: Number(height),
      color,
      enc,
    }))
}

// The RGB samples of a binary PPM file.
function ppmSamples(file) {
  const bytes = readFileSync(file)
  let at = 0
  for (let lines = 0; lines < 3; at++) if (bytes[at] === 0x0a) lines++
  return bytes.subarray(at)
}

// The pages of a printed PDF file as text, blanks run together.
function pdfPages(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' })
  const pages = Number(info.match(/^Pages:\s+(\d+)/m)[1])
  return Array.from({ length: pages }, (_, i) =>
    execFileSync('pdftotext', ['-f', String(i + 1), '-l', String(i + 1), '-layout', file, '-'], { encoding: 'utf8' })
      .replace(/\s+/g, ' ')
      .trim(),
  )
}

// The font descriptors of the icon font in a PDF file, and the font
// programs they name (the file as the print engine and the rewrite write it:
// every object stands at the top level).
function iconFontPrograms(file) {
  const text = readFileSync(file, 'latin1')
  const descriptors = [...text.matchAll(/\d+ 0 obj\s*<<((?:(?!endobj)[\s\S])*?)>>\s*endobj/g)]
    .map((m) => m[1])
    .filter((dict) => /\/Type\s*\/FontDescriptor/.test(dict) && dict.includes('FontAwesome'))
  const programs = new Set(descriptors.map((dict) => /\/FontFile[23]?\s+(\d+)\s+0\s+R/.exec(dict)?.[1]))
  return { descriptors: descriptors.length, programs: programs.size }
}

describe('print window', () => {
  test('"Imprimer" opens the booklet; options go back to the main window; one window at a time', async () => {
    const { ui, print, alice, skills } = await pupilOnDisplay()
    const [october, march] = skills
    await print.setResult(alice.id, october.id, {
      obtainingMonth: 'Octobre',
      valid: true,
      comment: 'Nomme les couleurs sans aide',
      picture: examplePicture,
    })
    await print.setResult(alice.id, march.id, { obtainingMonth: 'Mars', valid: true, comment: 'Répond par une phrase' })
    await app.invoke('plugin:sql|execute', {
      db: ui.databaseKey(),
      query: 'UPDATE student SET evaluation = $1 WHERE id = $2',
      values: ['<p>Alice a fait de <b>beaux progrès</b> cette année.</p>', alice.id],
    })
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()

    await ui.pageButton('Imprimer')
    const first = await print.printHandle(main)
    expect(await app.invoke('plugin:window|get_all_windows')).toEqual(expect.arrayContaining(['main', 'print-window']))
    await print.toBooklet(first)
    expect(await app.driver.getTitle()).toBe('Impression')
    const shown = await print.booklet()
    expect(shown.student).toBe('Alice')
    expect(shown.classroom).toContain('Petite Section A')
    expect(shown.cover).toEqual(['cover-title', 'cover-school', 'cover-classroom', 'cover-student', 'cover-year'])
    expect(shown.evaluation).toContain('Alice a fait de beaux progrès cette année.')
    expect(shown.skills.map((s) => s.id)).toEqual([october.id, march.id])
    expect(shown.skills[0]).toMatchObject({ month: 'Octobre', comment: 'Nomme les couleurs sans aide' })
    // The example picture is shown from the application's resources.
    expect(decodeURIComponent(shown.skills[0].picture)).toMatch(/^asset:\/\/localhost\/\/.*\/public\/skills\/compter3\.jpg$/)
    expect(shown.skills[1]).toMatchObject({ month: 'Mars', comment: 'Répond par une phrase', picture: null })
    expect(await app.invoke('plugin:window|title', { label: 'print-window' })).toBe('Impression')

    // The period ends in February: the March result goes, and settings.json
    // holds the whole settings object with the new end.
    await print.choose('print-end-period', 'Février')
    await app.waitUntil(async () => (await print.booklet()).skills.length === 1, 5000, 'the March result gone')
    expect((await print.booklet()).skills[0].id).toBe(october.id)
    const settingsFile = join(app.folders.appConfig, 'settings.json')
    const saved = await app.waitUntil(
      () => {
        const s = JSON.parse(readFileSync(settingsFile, 'utf8'))
        return s.endPeriod === 'Février' && s
      },
      5000,
      'settings.json with the new period',
    )
    expect(saved).toMatchObject({ schoolName: 'École Maternelle', startPeriod: 'Septembre', showCover: true })
    expect(saved.coverItems).toHaveLength(6)
    // A page that starts afresh asks again and gets the stored settings.
    await app.driver.executeScript(() => {
      window.beforeReload = true
      location.reload()
    })
    await app.waitUntil(
      () => app.driver.executeScript(() => !window.beforeReload && document.querySelector('.print-app[data-ready=true]') !== null),
      20000,
      'the page loaded afresh',
    )
    expect((await print.booklet()).skills.map((s) => s.id)).toEqual([october.id])

    // A second "Imprimer" is refused while the first window stays as it is,
    // and it comes to the front above the main window.
    await app.driver.switchTo().window(main)
    const [mainWindow, printWindow] = [xWindow('main'), xWindow('Impression')]
    execFileSync('xdotool', ['windowraise', String(mainWindow)])
    const above = (a, b) => {
      const stack = stackedWindows()
      return stack.includes(a) && stack.includes(b) && stack.indexOf(a) < stack.indexOf(b)
    }
    await app.waitUntil(() => above(mainWindow, printWindow), 5000, 'the main window in front')
    await ui.pageButton('Imprimer')
    await ui.waitForNotification(labelTaken, 'negative')
    await app.waitUntil(() => above(printWindow, mainWindow), 5000, 'the print window in front')
    expect(await app.driver.getAllWindowHandles()).toHaveLength(2)
    await print.toBooklet(first)
    expect((await print.booklet()).student).toBe('Alice')

    // Once it is closed, "Imprimer" opens a new one.
    await app.driver.close()
    await app.driver.switchTo().window(main)
    await app.waitUntil(async () => (await app.invoke('plugin:window|get_all_windows')).length === 1, 10000, 'the window gone')
    await ui.pageButton('Imprimer')
    const second = await print.printHandle(main)
    expect(second).not.toBe(first)
    await print.toBooklet(second)
    expect((await print.booklet()).skills.map((s) => s.id)).toEqual([october.id])
  })

  test('with no pupil page opened since the start the main window says so', async () => {
    app = await launchApp()
    const ui = studentSteps(app)
    await ui.waitForDialog('Créer une classe')
    expect(await app.invoke('print_notebook')).toBe(null)
    await ui.waitForNotification('Aucun élève ou classe sélectionné', 'negative')
    const main = await app.driver.getWindowHandle()
    await app.driver.switchTo().window(await printSteps(ui).printHandle(main))
    await app.waitForElement('[data-testid=print-waiting]')
  })

  test('the print button opens the system print dialog; closing it leaves the booklet as it was', async () => {
    const { ui, print } = await pupilOnDisplay()
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()
    await ui.pageButton('Imprimer')
    await print.toBooklet(await print.printHandle(main))
    await app.driver.executeScript(() => document.querySelector('[data-testid=print-button]').click())
    const dialog = await app.waitUntil(() => printDialog(), 15000, 'the print dialog')
    execFileSync('xdotool', ['windowfocus', dialog])
    execFileSync('xdotool', ['key', 'Escape'])
    await app.waitUntil(
      () => app.driver.executeScript(() => document.querySelector('[data-testid=print-button]').textContent.trim() === 'Imprimer'),
      15000,
      'the dialog closed',
    )
    expect((await print.booklet()).student).toBe('Alice')
    // A cancel is the teacher's choice: no error is shown for it, and the
    // print operation answers it as a cancel, not as a print.
    expect(await app.driver.executeScript(() => document.querySelector('[data-testid=print-error]'))).toBe(null)
    await app.driver.executeScript(() => {
      window.printAnswer = 'pending'
      window.__VELMORA_INTERNALS__.invoke('plugin:webview|print').then(
        (answer) => (window.printAnswer = answer),
        (error) => (window.printAnswer = `rejected: ${error}`),
      )
    })
    const second = await app.waitUntil(() => printDialog(), 15000, 'the print dialog again')
    execFileSync('xdotool', ['windowfocus', second])
    execFileSync('xdotool', ['key', 'Escape'])
    const answer = await app.waitUntil(
      async () => {
        const value = await app.driver.executeScript(() => window.printAnswer)
        return value === 'pending' ? undefined : { value }
      },
      15000,
      'the answer to the cancelled print',
    )
    expect(answer).toEqual({ value: false })
  })

  test('a print that fails is shown in red in the print window', async () => {
    const folders = makeFolders()
    // No such folder: the PDF file cannot be written.
    const out = join(folders.root, 'absent', 'booklet.pdf')
    const { ui, print } = await pupilOnDisplay({ env: { VELMORA_PRINT_TO_FILE: out }, folders })
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()
    await ui.pageButton('Imprimer')
    await print.toBooklet(await print.printHandle(main))
    await pressPrint()
    const shown = await app.waitForElement('[data-testid=print-error]', 10000)
    expect(await shown.getText()).toMatch(/^L'impression a échoué : .+/)
    expect(await shown.getCssValue('background-color')).toBe('rgb(193, 0, 21)')
    expect(existsSync(out)).toBe(false)
  })

  test('the booklet printed to a PDF file has its cover first and no picture cut by a page', async () => {
    const folders = makeFolders()
    const out = join(folders.root, 'booklet.pdf')
    const { ui, print, alice, skills } = await pupilOnDisplay({ env: { VELMORA_PRINT_TO_FILE: out }, folders })
    // Enough results with photos for several pages, so a page edge falls
    // where a picture would otherwise be cut.
    const pictures = join(app.folders.appConfig, 'pictures')
    mkdirSync(pictures, { recursive: true })
    const withPictures = skills.slice(0, 14)
    for (const [i, skill] of withPictures.entries()) {
      const name = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}.jpg`
      copyFileSync(join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg'), join(pictures, name))
      await print.setResult(alice.id, skill.id, {
        obtainingMonth: 'Novembre',
        valid: true,
        comment: `Commentaire ${i + 1} : une observation de la classe, assez longue pour tenir sur deux lignes dans le carnet imprimé.`,
        picture: `pictures/${name}`,
      })
    }
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()
    await ui.pageButton('Imprimer')
    await print.toBooklet(await print.printHandle(main))
    const shownPictures = await app.driver.executeScript(
      () => [...document.querySelectorAll('[data-testid=booklet-picture]')].filter((img) => img.naturalWidth > 0).length,
    )
    expect(shownPictures).toBe(withPictures.length)

    await app.driver.executeScript(() => document.querySelector('[data-testid=print-button]').click())
    await app.waitUntil(
      () => app.driver.executeScript(() => document.querySelector('[data-testid=print-button]').textContent.trim() === 'Imprimer'),
      20000,
      'the print finished',
    )
    await app.waitUntil(() => existsSync(out) && statSync(out).size > 0, 20000, 'the PDF file')

    const info = execFileSync('pdfinfo', [out], { encoding: 'utf8' })
    const pages = Number(info.match(/^Pages:\s+(\d+)/m)[1])
    expect(pages).toBeGreaterThanOrEqual(3)
    // A4 portrait: 595 × 842 points.
    expect(info).toMatch(/Page size:\s+595(\.\d+)? x 841(\.\d+)?|Page size:\s+595(\.\d+)? x 842/)
    const pageText = (n) =>
      execFileSync('pdftotext', ['-f', String(n), '-l', String(n), '-layout', out, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ')
    const cover = pageText(1)
    expect(cover).toContain('Carnet de suivi des apprentissages')
    expect(cover).toContain('Alice')
    expect(cover).not.toContain('Commentaire 1 ')
    expect(pageText(2)).toContain('Commentaire 1 ')
    // Each picture is drawn on one page only: a picture cut by a page edge
    // would be drawn on both pages it straddles.
    const drawnOnPage = execFileSync('pdfimages', ['-list', out], { encoding: 'utf8' })
      .split('\n')
      .slice(2)
      .filter((line) => /\bimage\b/.test(line))
      .map((line) => Number(line.trim().split(/\s+/)[0]) - 1)
    expect(drawnOnPage).toHaveLength(withPictures.length)
    // A skill line is never cut either: its title, its comment and its
    // picture stand on one page; so do the two signatures.
    const texts = Array.from({ length: pages }, (_, i) => pageText(i + 1))
    const pageOf = (text) => texts.findIndex((t) => t.includes(text))
    for (const [i, skill] of withPictures.entries()) {
      const titlePage = pageOf(skill.title.replace(/\s+/g, ' '))
      expect(titlePage, skill.title).toBeGreaterThan(0)
      expect([pageOf(`Commentaire ${i + 1} :`), drawnOnPage[i]], skill.title).toEqual([titlePage, titlePage])
    }
    // The signature boxes print their roles in capitals.
    expect(pageOf('LA DIRECTION')).toBeGreaterThan(0)
    expect(pageOf('LA DIRECTION')).toBe(pageOf("L'ENSEIGNANT(E)"))
  })

  test('a long booklet: no heading ends a page, the Bilan stands whole with the signatures, words keep their "fi"', async () => {
    const folders = makeFolders()
    const out = join(folders.root, 'long.pdf')
    const { ui, print, alice, skills } = await pupilOnDisplay({ env: { VELMORA_PRINT_TO_FILE: out }, folders })
    // Every skill validated, with comments of one to four lines: many pages,
    // whose edges fall between results, inside them, or under headings.
    const comment = (i) =>
      `Début ${i} : ` + 'Justifier son choix, afin de montrer ce qui a été observé en classe. '.repeat(1 + (i % 4)) + `Fin ${i}.`
    for (const [i, skill] of skills.entries()) {
      await print.setResult(alice.id, skill.id, { obtainingMonth: 'Octobre', valid: true, comment: comment(i) })
    }
    const paragraphs = Array.from(
      { length: 12 },
      (_, i) => `<p>Paragraphe ${i + 1} du bilan : Alice sait justifier ses choix et réfléchir à voix haute avec ses camarades.</p>`,
    )
    await app.invoke('plugin:sql|execute', {
      db: ui.databaseKey(),
      query: 'UPDATE student SET evaluation = $1 WHERE id = $2',
      values: [`<p>Début du bilan.</p>${paragraphs.join('')}<p>Fin du bilan.</p>`, alice.id],
    })
    const headings = (await ui.sql('SELECT title FROM student_skill WHERE student = $1 AND depth < 2', [alice.id])).map((r) =>
      r.title.replace(/\s+/g, ' '),
    )
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()
    await ui.pageButton('Imprimer')
    await print.toBooklet(await print.printHandle(main))
    await pressPrint()
    await app.waitUntil(() => existsSync(out) && statSync(out).size > 0, 20000, 'the PDF file')

    const pages = pdfPages(out)
    expect(pages.length).toBeGreaterThanOrEqual(6)
    const pageOf = (text) => pages.findIndex((t) => t.includes(text))
    for (const [n, text] of pages.entries()) {
      const heading = headings.find((title) => text.endsWith(title))
      expect(heading, `page ${n + 1} ends with a heading`).toBeUndefined()
    }
    for (const i of skills.keys()) {
      expect(pageOf(`Fin ${i}.`), `the result ${i} on one page`).toBe(pageOf(`Début ${i} :`))
    }
    const bilan = pageOf('Début du bilan.')
    expect(bilan).toBeGreaterThan(0)
    // The signature boxes print their roles in capitals.
    expect([pageOf('Fin du bilan.'), pageOf('LA DIRECTION'), pageOf("L'ENSEIGNANT(E)")]).toEqual([bilan, bilan, bilan])
    // Ligatures would turn "fi" into one glyph that the PDF's text no longer
    // spells out.
    const all = pages.join(' ')
    expect(all).toContain('Justifier son choix, afin de montrer')
    expect(all).toContain('sait justifier ses choix et réfléchir')
    expect(all).not.toMatch(/Justi\s+er|\ufb01|\ufb02/)
  })

  test('a booklet with photos printed to a PDF file holds them as JPEG, small enough to send, and as they were', async () => {
    const folders = makeFolders()
    const out = join(folders.root, 'photos.pdf')
    const { ui, print, alice, skills } = await pupilOnDisplay({ env: { VELMORA_PRINT_TO_FILE: out }, folders })
    // Twenty results with comments; every other one gets a photo, brought in
    // through the picture import as the teacher's are.
    const results = skills.slice(0, 20)
    const withPhoto = results.filter((_, i) => i % 2 === 0)
    const sources = join(folders.root, 'photos')
    const pictures = join(app.folders.appConfig, 'pictures')
    mkdirSync(sources, { recursive: true })
    mkdirSync(pictures, { recursive: true })
    const photoOf = new Map()
    for (const [i, skill] of withPhoto.entries()) {
      const src = join(sources, `sortie-${i}.ppm`)
      writePhoto(src, 465, 620, i)
      const name = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}.jpg`
      expect(await app.invoke('copy_picture', { src, dest: join(pictures, name), resize: true })).toBe(true)
      photoOf.set(skill.id, { seed: i, picture: `pictures/${name}` })
    }
    const jpegBytes = [...photoOf.values()].reduce((sum, p) => sum + statSync(join(app.folders.appConfig, p.picture)).size, 0)
    const storeResults = async (photos) => {
      for (const [i, skill] of results.entries())
        await print.setResult(alice.id, skill.id, {
          obtainingMonth: 'Mai',
          valid: true,
          comment: `Observation ${i + 1} : réussit seul(e), avec plaisir, et sait expliquer ce qu'il ou elle a fait.`,
          picture: photos ? (photoOf.get(skill.id)?.picture ?? '') : '',
        })
    }
    const printed = async () => {
      await print.toBooklet(await print.printHandle(main))
      await pressPrint()
      expect(await app.driver.executeScript(() => document.querySelector('[data-testid=print-error]'))).toBe(null)
      return statSync(out).size
    }

    // The same booklet without its photos first: the size to hold the
    // printed one against.
    await storeResults(false)
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()
    await ui.pageButton('Imprimer')
    const withoutPhotos = await printed()
    // The icon font, which the print engine embeds whole on every page with
    // an icon, is in the file once.
    const icons = iconFontPrograms(out)
    expect(icons.descriptors).toBeGreaterThan(1)
    expect(icons.programs).toBe(1)
    await storeResults(true)
    await app.driver.executeScript(() => location.reload())
    await app.waitUntil(
      () =>
        app.driver.executeScript(
          () => [...document.querySelectorAll('[data-testid=booklet-picture]')].filter((img) => img.naturalWidth > 0).length,
        ),
      20000,
      'the photos shown',
    )
    const withPhotos = await printed()

    // Every photo is a JPEG in the file, at its own size, and the file stays
    // within twice its photos and the booklet without them (deflated raw
    // pixels made it about ten times their JPEG files).
    const images = pdfImages(out).filter((image) => image.type === 'image')
    expect(images).toHaveLength(withPhoto.length)
    for (const image of images) expect(image).toMatchObject({ width: 465, height: 620, enc: 'jpeg' })
    // Each is the very JPEG file the teacher's photo became, shown at its
    // size: its bytes are in the PDF as they are.
    const pdf = readFileSync(out)
    for (const { picture } of photoOf.values()) expect(pdf.includes(readFileSync(join(app.folders.appConfig, picture))), picture).toBe(true)
    expect(withPhotos).toBeLessThanOrEqual(2 * (jpegBytes + withoutPhotos))
    expect(readdirSync(folders.root).filter((name) => name.startsWith('.'))).toEqual([])

    // What a PDF reader draws of each photo is the teacher's photo: the mean
    // difference to the picture before its import is the import's own JPEG
    // (about 2.4 of 255 on these grainy photos) and little more, no loss
    // that shows.
    const extracted = join(folders.root, 'extracted')
    mkdirSync(extracted)
    execFileSync('pdfimages', [out, join(extracted, 'photo')])
    const files = readdirSync(extracted).sort()
    expect(files).toHaveLength(withPhoto.length)
    for (const [seed, file] of files.entries()) {
      const drawn = ppmSamples(join(extracted, file))
      const source = photoPixels(465, 620, seed)
      expect(drawn.length).toBe(source.length)
      let total = 0
      for (let i = 0; i < source.length; i++) total += Math.abs(drawn[i] - source[i])
      expect(total / source.length, file).toBeLessThan(3)
    }
  })

  test('"Print to File" in the print dialog writes a PDF file with its photos as JPEG', async () => {
    // The file printer writes into the documents folder unless told
    // otherwise: the scenario's own.
    const folders = makeFolders()
    const documents = join(folders.home, 'Documents')
    mkdirSync(documents)
    writeFileSync(join(folders.config, 'user-dirs.dirs'), `XDG_DOCUMENTS_DIR="${documents}"\n`)
    const { ui, print, alice, skills } = await pupilOnDisplay({ folders })
    const sources = join(folders.root, 'photos')
    const pictures = join(app.folders.appConfig, 'pictures')
    mkdirSync(sources, { recursive: true })
    mkdirSync(pictures, { recursive: true })
    for (const [i, skill] of skills.slice(0, 3).entries()) {
      const src = join(sources, `atelier-${i}.ppm`)
      writePhoto(src, 465, 620, 20 + i)
      const name = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}.jpg`
      expect(await app.invoke('copy_picture', { src, dest: join(pictures, name), resize: true })).toBe(true)
      await print.setResult(alice.id, skill.id, { obtainingMonth: 'Juin', valid: true, picture: `pictures/${name}` })
    }
    await ui.openPupil('Alice')
    const main = await app.driver.getWindowHandle()
    await ui.pageButton('Imprimer')
    await print.toBooklet(await print.printHandle(main))
    await app.driver.executeScript(() => {
      window.printAnswer = 'pending'
      window.__VELMORA_INTERNALS__.invoke('plugin:webview|print').then(
        (answer) => (window.printAnswer = answer),
        (error) => (window.printAnswer = `rejected: ${error}`),
      )
    })
    // The dialog, at the top left of the screen with no window manager, lists
    // "Print to File" first and selects nothing: the teacher clicks it, then
    // "Print" at the bottom right. The list fills a moment after the dialog
    // shows, so the two clicks go again while the dialog stays open.
    await app.waitUntil(() => printDialog(), 15000, 'the print dialog')
    let lastTry = 0
    const answer = await app.waitUntil(
      async () => {
        const value = await app.driver.executeScript(() => window.printAnswer)
        if (value !== 'pending') return { value }
        const dialog = printDialog()
        if (dialog && Date.now() - lastTry > 1000) {
          lastTry = Date.now()
          try {
            const [width, height] = execFileSync('xdotool', ['getwindowgeometry', dialog], { encoding: 'utf8' })
              .match(/Geometry: (\d+)x(\d+)/)
              .slice(1)
              .map(Number)
            execFileSync('xdotool', ['mousemove', '--window', dialog, '85', '90', 'click', '1'])
            execFileSync('xdotool', ['mousemove', '--window', dialog, String(width - 44), String(height - 29), 'click', '1'])
          } catch {
            // The dialog closed between the look and the click.
          }
        }
        return undefined
      },
      40000,
      'the print from the dialog',
    )
    expect(answer).toEqual({ value: true })
    const out = join(documents, 'output.pdf')
    expect(existsSync(out)).toBe(true)
    const images = pdfImages(out).filter((image) => image.type === 'image')
    expect(images).toHaveLength(3)
    for (const image of images) expect(image).toMatchObject({ width: 465, height: 620, enc: 'jpeg' })
    expect(readdirSync(documents)).toEqual(['output.pdf'])
    // The printer was known before the page was painted: the photos went to
    // the print as stand-ins, and the file holds each JPEG file's own bytes.
    const written = readFileSync(out)
    for (const name of readdirSync(pictures)) expect(written.includes(readFileSync(join(pictures, name)))).toBe(true)
    expect(app.readLog()).toMatch(/stored 3 of 3 pictures .* \(3 as the files shown, 3 in place of stand-ins\)/)
    // The print window shows the photos themselves again, and nothing more.
    const shown = await app.driver.executeScript(() =>
      [...document.images].filter((img) => img.complete && img.naturalWidth > 0).map((img) => new URL(img.currentSrc).search),
    )
    expect(shown.filter((search) => search !== '')).toEqual([])
    expect(await app.driver.executeScript(() => document.querySelectorAll('[data-testid=booklet-picture]').length)).toBe(3)
  })
})
