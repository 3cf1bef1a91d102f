// The later-start fixture of the start-up benchmark: a classroom of 30 pupils
// made through the page, as a teacher would, by the end-to-end harness. The
// folders it leaves are copied afresh for every later start.
import { cpSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { launchApp, makeFolders } from '../../tests/e2e/lib/app.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'

export const pupilNames = [
  'Alice',
  'Bruno',
  'Chloé',
  'Damien',
  'Emma',
  'Farid',
  'Gabrielle',
  'Hugo',
  'Inès',
  'Jules',
  'Katia',
  'Léo',
  'Manon',
  'Nathan',
  'Océane',
  'Paul',
  'Quentin',
  'Rose',
  'Samuel',
  'Théa',
  'Ugo',
  'Valentine',
  'William',
  'Xavier',
  'Yasmine',
  'Zoé',
  'Adam',
  'Baptiste',
  'Camille',
  'Diane',
]

// Makes the classroom and reads where the side menu shows each pupil (page
// coordinates, which are the screen's: the window sits at the top left corner
// without decorations). Returns { folders, atTop, atEnd }: [{ name, x, y, visible }].
export async function makeClassroomFixture() {
  const folders = makeFolders()
  const app = await launchApp({ folders })
  try {
    const ui = studentSteps(app)
    await ui.classroomWithPupils(pupilNames)
    // Where each pupil is with the side menu at its top, then scrolled to its end.
    const where = (toEnd) =>
      app.driver.executeScript((end) => {
        const items = [...document.querySelectorAll('.q-drawer .q-item')]
        let scroller = items[0]
        while (scroller && scroller.scrollHeight <= scroller.clientHeight) scroller = scroller.parentElement
        if (scroller) scroller.scrollTop = end ? scroller.scrollHeight : 0
        return items.map((item) => {
          const r = item.querySelector('.q-item__section--main').getBoundingClientRect()
          return {
            name: item.querySelector('.q-item__section--main').textContent.trim(),
            x: Math.round(r.left + Math.min(40, r.width / 2)),
            y: Math.round(r.top + r.height / 2),
            visible: r.top >= 50 && r.bottom <= window.innerHeight,
          }
        })
      }, toEnd)
    const atEnd = await where(true)
    const atTop = await where(false)
    return { folders, atTop, atEnd }
  } finally {
    await app.quit()
  }
}

// A fresh copy of the fixture's folders for one start.
export function copyFolders(template) {
  const root = mkdtempSync(join(tmpdir(), 'velmora-bench-'))
  cpSync(template.root, root, { recursive: true })
  return folderSet(root)
}

export function emptyFolders() {
  return folderSet(mkdtempSync(join(tmpdir(), 'velmora-bench-')))
}

function folderSet(root) {
  return {
    root,
    home: join(root, 'home'),
    config: join(root, 'config'),
    state: join(root, 'state'),
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  }
}
