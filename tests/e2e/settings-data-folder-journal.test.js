// A move journal that the start-up cannot act on: damaged by a disk, a sync
// tool or a hand, left while another window was open, or naming a folder out
// of reach. The window says so for the rest of the run, in place of the
// start-up, with both folders and the journal named and what to do; nothing
// is deleted or moved and no database is created. Temporary files that a
// write of config.json or of the journal killed before its rename left
// behind go at the next start.
import { execFileSync } from 'node:child_process'
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  renameSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs'
import { join, relative } from 'node:path'
import { expect, test } from 'vitest'
import { makeFolders } from './lib/app.js'
import { followRelaunch, seedClassroom, settingsSteps, startedPerScenario } from './settings-steps.js'

const start = startedPerScenario()

// Every file and folder below `folders`, with the files' content; links
// and special files by kind, never opened.
function tree(...folders) {
  const entries = {}
  const walk = (root, folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name)
      const key = relative(root, path)
      if (name === 'velmora.lock') continue
      const kind = lstatSync(path)
      if (kind.isDirectory()) entries[key] = 'folder'
      else if (kind.isSymbolicLink()) entries[key] = `link to ${readlinkSync(path)}`
      else entries[key] = kind.isFile() ? readFileSync(path, 'utf8') : 'special file'
      if (entries[key] === 'folder') walk(root, path)
    }
  }
  for (const folder of folders) walk(join(folder, '..'), folder)
  return entries
}

// The refusal as the window shows it, or null.
const refusalShown = (app) =>
  app.driver.executeScript(() => {
    const notice = document.querySelector('#start-refused')
    return notice && notice.getClientRects().length > 0 ? notice.textContent.replace(/\s+/g, ' ') : null
  })

// A teacher's data folder (the configuration folder) whose move to a USB
// stick was cut short once settings.json had gone, and the teacher's own
// documents beside it.
function halfDoneMove() {
  const folders = makeFolders()
  const source = folders.appConfig
  const target = join(folders.root, 'Cle USB')
  const documents = join(folders.root, 'Mes documents')
  mkdirSync(join(source, 'pictures'), { recursive: true })
  writeFileSync(join(source, 'data.sqlite'), "the teacher's database")
  writeFileSync(join(source, 'pictures', 'cubes.jpg'), 'picture bytes')
  mkdirSync(target)
  writeFileSync(join(target, 'settings.json'), '{"schoolName": "École des Tilleuls"}')
  mkdirSync(join(documents, 'pictures'), { recursive: true })
  writeFileSync(join(documents, 'lettre.txt'), 'a letter')
  writeFileSync(join(documents, 'pictures', 'famille.jpg'), 'a family photo')
  writeFileSync(join(source, 'config.json'), JSON.stringify({ dataPath: source }))
  const journal = { source, target, asideFolder: '', setAside: [], moved: ['settings.json', 'data.sqlite', 'pictures'] }
  return { folders, source, target, documents, journal, journalPath: join(source, 'data-move.json') }
}

const cases = [
  {
    what: 'an aside folder naming the teacher’s documents',
    says: 'est abîmé',
    prepare(m) {
      // Finishing the move would delete the folder set aside.
      writeFileSync(join(m.source, 'config.json'), JSON.stringify({ dataPath: m.target }))
      writeFileSync(m.journalPath, JSON.stringify({ ...m.journal, asideFolder: m.documents, setAside: ['settings.json', 'pictures'] }))
    },
  },
  {
    what: 'a moved entry naming the teacher’s documents',
    says: 'est abîmé',
    prepare(m) {
      writeFileSync(m.journalPath, JSON.stringify({ ...m.journal, moved: ['settings.json', 'data.sqlite', '../../Mes documents'] }))
    },
  },
  {
    what: 'moved given as a text',
    says: 'est abîmé',
    prepare(m) {
      writeFileSync(m.journalPath, JSON.stringify({ ...m.journal, moved: 'settings.json, data.sqlite' }))
    },
  },
  {
    what: 'a journal cut short',
    says: 'est illisible',
    // The journal names no folder any more: the one config.json names is.
    names: (m) => [m.source, m.journalPath],
    prepare(m) {
      writeFileSync(m.journalPath, JSON.stringify(m.journal).slice(0, 40))
    },
  },
  {
    what: 'an aside folder reached through a link and « .. »',
    says: 'est abîmé',
    prepare(m) {
      // The system resolves the link before the "..", onto a link to the
      // teacher's documents: finishing the move would delete their pictures.
      const aside = '.velmora-replaced-Ab12Cd'
      const elsewhere = join(m.folders.root, 'Ailleurs')
      mkdirSync(join(elsewhere, 'sous'), { recursive: true })
      symlinkSync(m.documents, join(elsewhere, aside))
      symlinkSync(join(elsewhere, 'sous'), join(m.target, 'lien'))
      for (const name of ['data.sqlite', 'pictures']) renameSync(join(m.source, name), join(m.target, name))
      writeFileSync(join(m.source, 'config.json'), JSON.stringify({ dataPath: m.target }))
      writeFileSync(
        m.journalPath,
        JSON.stringify({ ...m.journal, asideFolder: join(m.target, 'lien', '..', aside), setAside: ['settings.json', 'pictures'] }),
      )
    },
  },
  {
    what: 'a journal that is a named pipe',
    says: 'est illisible',
    names: (m) => [m.source, m.journalPath],
    prepare(m) {
      execFileSync('mkfifo', [m.journalPath])
    },
  },
  {
    what: 'a good journal padded past what any journal holds',
    says: 'est illisible',
    names: (m) => [m.source, m.journalPath],
    prepare(m) {
      writeFileSync(m.journalPath, JSON.stringify(m.journal) + ' '.repeat(300 * 1024))
    },
  },
  {
    what: 'config.json as a named pipe',
    says: 'ne peut être lu',
    names: (m) => [m.source, m.target, join(m.source, 'config.json'), m.journalPath],
    prepare(m) {
      writeFileSync(m.journalPath, JSON.stringify(m.journal))
      rmSync(join(m.source, 'config.json'))
      execFileSync('mkfifo', [join(m.source, 'config.json')])
    },
  },
  {
    what: 'a target out of reach',
    says: "n'a pu être ni terminé ni annulé",
    names: (m) => [m.source, m.target, m.journalPath],
    prepare(m) {
      writeFileSync(m.journalPath, JSON.stringify(m.journal))
      // The stick is unplugged, with the teacher's settings on it.
      rmSync(m.target, { recursive: true })
    },
  },
]

test.each(cases)(
  '$what: the window says why the data stays closed, and nothing is deleted, moved or created',
  async ({ says, names, prepare }) => {
    const m = halfDoneMove()
    prepare(m)
    // The configuration folder of Velmora itself: the toolkit may keep files of its own (an input
    // method's) beside it.
    const watched = [m.source, m.documents, m.target].filter((folder) => existsSync(folder))
    const before = tree(...watched)

    const app = await start({ folders: m.folders })
    const text = await app.waitUntil(() => refusalShown(app), 30000, 'the refusal in the window')
    expect(text).toContain('Velmora ne peut pas ouvrir les données')
    expect(text).toContain(says)
    for (const name of names ? names(m) : [m.source, m.target, m.journalPath]) expect(text).toContain(`« ${name} »`)
    expect(text).toContain('Relancer Velmora')
    expect(await app.driver.executeScript(() => document.querySelectorAll('#loading-spinner, .q-dialog').length)).toBe(0)

    expect(tree(...watched)).toEqual(before)
    expect(existsSync(m.journalPath)).toBe(true)
    expect(app.readLog()).not.toContain('an interrupted data move was')
  },
)

test('a journal left while another window is open is told as such, and the relaunch once it is closed finishes the start', async () => {
  const seeding = await start()
  const folders = seeding.folders
  const { classroomId } = await seedClassroom(seeding)
  await seeding.quit()
  // What writes of config.json and of the journal killed before their rename
  // leave behind, and files that only look like it.
  const leftovers = ['.config.json.Ab3dE9', '.data-move.json.Q1w2E3']
  const others = ['.config.json.Ab3dE9x', '.data-move.json.ab', 'config.json.Ab3dE9', '.settings.json.Ab3dE9']
  for (const name of [...leftovers, ...others]) writeFileSync(join(folders.appConfig, name), '{"dataPa')

  const first = await start({ folders })
  await first.waitUntil(async () => (await first.path()) === '/' + classroomId, 20000, 'the classroom in the first window')
  expect(readdirSync(folders.appConfig).filter((name) => leftovers.includes(name))).toEqual([])
  for (const name of others) expect(existsSync(join(folders.appConfig, name))).toBe(true)

  // A move of the second window, killed before anything was renamed.
  const target = join(folders.root, 'Cle USB')
  mkdirSync(target)
  const journal = join(folders.appConfig, 'data-move.json')
  writeFileSync(
    journal,
    JSON.stringify({ source: folders.appConfig, target, asideFolder: '', setAside: [], moved: ['settings.json', 'data.sqlite'] }),
  )
  const second = await start({ folders })
  const text = await second.waitUntil(() => refusalShown(second), 30000, 'the refusal in the second window')
  expect(text).toContain('une autre fenêtre de Velmora est ouverte')
  expect(text).toContain('Fermez toutes les autres fenêtres de Velmora')
  expect(text).not.toContain('disque branché')
  expect(text).toContain(`« ${folders.appConfig} »`)
  expect(text).toContain(`« ${target} »`)
  expect(existsSync(journal)).toBe(true)

  await first.quit()
  await followRelaunch(second, () => settingsSteps(second).button('Relancer Velmora', '#start-refused'))
  expect(existsSync(journal)).toBe(false)
  expect(second.readLog()).toContain('an interrupted data move was undone')
  const third = await start({ folders })
  await third.waitUntil(async () => (await third.path()) === '/' + classroomId, 20000, 'the classroom after the relaunch')
})
