// Stored text in the real window: a pupil's assessment that holds a refresh to
// an outside address, a base address or a style sheet acts neither on the
// pupil page nor on the print window's booklet, and opens no browser; an
// outside address opens in the default browser on the teacher's own click.
// The default browser is a small program of the scenario's own that notes
// every address it is given. A link clicked in the print window goes to that
// browser with no connection of the program's own to the link's host.
import { afterEach, expect, test } from 'vitest'
import { execFileSync } from 'node:child_process'
import { connect, createServer } from 'node:net'
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeFolders } from './lib/app.js'
import { startSite } from './lib/site.js'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'

const refreshTarget = 'http://127.0.0.1:59999/rafraichi'
const hostile =
  `<meta http-equiv="refresh" content="0;url=${refreshTarget}">` +
  '<base href="http://127.0.0.1:59999/base/">' +
  '<style>body { display: none !important }</style>' +
  'Alice <b>progresse</b> bien.'
const shownHostile = 'Alice <b>progresse</b> bien.'

let app
let site
let host
afterEach(async () => {
  await closeApp(app)
  app = undefined
  await site?.close()
  site = undefined
  await host?.close()
  host = undefined
})

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim()

// Makes the scenario's program the default browser of its folders; gives the
// addresses it was handed so far.
function noteBrowser(folders) {
  const noted = join(folders.root, 'browser.txt')
  const program = join(folders.root, 'browser.sh')
  writeFileSync(program, `#!/bin/sh\necho "$1" >> '${noted}'\n`)
  chmodSync(program, 0o755)
  const applications = join(folders.home, '.local/share/applications')
  mkdirSync(applications, { recursive: true })
  writeFileSync(
    join(applications, 'velmora-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Navigateur\nExec=${program} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  )
  writeFileSync(
    join(folders.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=velmora-test-browser.desktop\nx-scheme-handler/https=velmora-test-browser.desktop\n',
  )
  return () => (existsSync(noted) ? readFileSync(noted, 'utf8').split('\n').filter(Boolean) : [])
}

// Every address handed to the browser so far: one of the scenario's own is
// opened last, through the opener, and once it is noted the launches asked
// for before it have had their turn. The own one is left out of the answer.
let markers = 0
async function browserLaunches(noted) {
  const marker = `http://127.0.0.1:59999/repere-${++markers}`
  await app.invoke('plugin:shell|open', { path: marker })
  await app.waitUntil(() => noted().includes(marker), 15000, "the scenario's own launch noted")
  return noted().filter((address) => !address.includes('/repere-'))
}

// What the stored text could have changed in the document it is shown in.
const documentState = () =>
  app.driver.executeScript(() => ({
    path: location.pathname,
    base: document.baseURI,
    display: getComputedStyle(document.body).display,
  }))

// A click of the teacher's own: an X pointer click on the element's centre,
// which the web view reports as a user gesture (a click made by a script is
// none). Where page coordinates lie on the screen is learnt first: the
// pointer is moved onto the page and the page tells where it felt it.
async function teacherClick(el) {
  const d = app.driver
  let offset
  for (const [x, y] of [
    [300, 300],
    [310, 305],
  ]) {
    await d.executeScript(() => {
      window.__pointerAt = null
      window.addEventListener('mousemove', (e) => (window.__pointerAt = { x: e.clientX, y: e.clientY }), { once: true })
    })
    xdotool('mousemove', String(x), String(y))
    const at = await app.waitUntil(() => d.executeScript(() => window.__pointerAt), 5000, 'the pointer over the page')
    offset = { x: x - at.x, y: y - at.y }
  }
  const centre = await d.executeScript((e) => {
    const r = e.getBoundingClientRect()
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }
  }, el)
  xdotool('mousemove', String(centre.x + offset.x), String(centre.y + offset.y))
  xdotool('click', '1')
}

async function pupilPage(folders) {
  app = await launch({ folders })
  const ui = studentSteps(app)
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  return { ui, alice: pupils[0] }
}

const setEvaluation = (ui, studentId, text) =>
  app.invoke('plugin:sql|execute', {
    db: ui.databaseKey(),
    query: 'UPDATE student SET evaluation = $1 WHERE id = $2',
    values: [text, studentId],
  })

const editorHtml = () =>
  app.driver.executeScript(() => document.querySelector('[data-testid=student-evaluation] .q-editor__content')?.innerHTML ?? null)

test('an assessment with a refresh, a base and a style sheet: the pupil page shows its text only', async () => {
  const folders = makeFolders()
  const noted = noteBrowser(folders)
  const { ui, alice } = await pupilPage(folders)
  await setEvaluation(ui, alice.id, hostile)
  await ui.openPupil('Alice')
  await app.waitUntil(async () => (await editorHtml()) === shownHostile, 15000, 'the assessment in the editor')
  const page = await documentState()
  expect(page.path).toMatch(new RegExp(`/${alice.id}$`))
  expect(page.base).toMatch(/^velmora:\/\/localhost\//)
  expect(page.display).not.toBe('none')
  expect(await browserLaunches(noted)).toEqual([])
  expect(app.readLog()).not.toContain(refreshTarget)
  // The stored text changes only when the teacher edits it.
  const [row] = await ui.sql('SELECT evaluation FROM student WHERE id = $1', [alice.id])
  expect(row.evaluation).toBe(hostile)
})

test('what the editor makes comes back as it was written', async () => {
  const { ui, alice } = await pupilPage()
  await ui.openPupil('Alice')
  const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
  // The toolbar's commands, run on the editor as its buttons run them.
  await app.driver.executeScript((el) => {
    el.focus()
    document.execCommand('insertText', false, 'Alice lit son prénom.')
    document.execCommand('justifyCenter')
    document.execCommand('insertParagraph')
    document.execCommand('justifyLeft')
    for (const command of ['bold', 'italic', 'underline', 'strikeThrough']) document.execCommand(command)
    document.execCommand('insertText', false, 'Très bien')
    document.execCommand('bold')
    document.execCommand('insertText', false, ' et sage.')
  }, editor)
  const written = await app.waitUntil(
    async () => {
      const [row] = await ui.sql('SELECT evaluation FROM student WHERE id = $1', [alice.id])
      const html = await editorHtml()
      return row.evaluation === html && html.includes('et sage.') ? html : null
    },
    15000,
    'the assessment stored as the editor holds it',
  )
  expect(written).toContain('text-align: center;')
  expect(written).toMatch(/<b>|font-weight/)
  await app.driver.navigate().refresh()
  await ui.openPupil('Alice')
  await app.waitUntil(async () => (await editorHtml()) === written, 15000, 'the same assessment after a new start of the page')
})

test('the print window shows the assessment without its refresh, base or style sheet', async () => {
  const folders = makeFolders()
  const noted = noteBrowser(folders)
  const { ui, alice } = await pupilPage(folders)
  await setEvaluation(ui, alice.id, 'Un bilan sans surprise.')
  await ui.openPupil('Alice')
  // Stored after the page read it: only the print window reads this one.
  await setEvaluation(ui, alice.id, hostile)
  const { main } = await ui.openPrintWindow()
  const booklet = await app.driver.executeScript(() => document.querySelector('.evaluation__text')?.innerHTML ?? null)
  expect(booklet).toBe(shownHostile)
  const page = await documentState()
  expect(page.path).toBe('/src-print/index.html')
  expect(page.base).toMatch(/^velmora:\/\/localhost\//)
  expect(page.display).not.toBe('none')
  await app.driver.switchTo().window(main)
  expect(await browserLaunches(noted)).toEqual([])
  expect(app.readLog()).not.toContain(refreshTarget)
})

test("an outside address opens in the default browser on the teacher's click, never on the page's own", async () => {
  site = await startSite({ '/version': '1.2.6\n', '/changelog': '## 1.2.6\n* Nouveautés\n' })
  const folders = makeFolders()
  const noted = noteBrowser(folders)
  app = await launch({ folders, env: { VELMORA_SITE_URL: site.url } })
  const ui = studentSteps(app)
  await ui.waitForDialog('Créer une classe')

  // A navigation the page starts by itself goes nowhere, with a log line.
  const scripted = 'http://127.0.0.1:59999/par-script'
  await app.driver.executeScript((address) => (location.href = address), scripted)
  await app.waitUntil(
    () => app.readLog().includes(`navigation not started by a click, ignored: ${scripted}`),
    15000,
    'the log line of the refused navigation',
  )
  expect(await app.path()).toBe('/')

  // "Télécharger" of the new-version dialog hands the download to the browser.
  await app.waitUntil(async () => (await ui.dialogTitles()).includes('Mise à jour disponible'), 30000, 'the new-version dialog')
  await ui.button('Télécharger', '.new-version-dialog')
  await app.waitUntil(() => noted().some((a) => a.startsWith(`${site.url}/downloads/`)), 15000, 'the download address in the browser')
  await ui.button('Ignorer', '.new-version-dialog')

  // The about box's link, clicked by the teacher.
  await ui.waitForDialog('Créer une classe')
  await ui.menu('A propos')
  const link = await app.waitForVisible('.about-dialog a.site-link')
  const address = await link.getAttribute('href')
  await teacherClick(link)
  await app.waitUntil(() => noted().includes(address), 15000, 'the site in the browser')
  const launches = await browserLaunches(noted)
  expect(launches).toHaveLength(2)
  expect(launches[0].startsWith(`${site.url}/downloads/`)).toBe(true)
  expect(launches[1]).toBe(address)
  expect(await app.path()).toBe('/')
})

// A listening socket on 127.0.0.1 that notes every connection made to it.
// `settled()` returns once every connection made before the call has been
// taken: a connection of its own, made last, is taken after them.
async function watchedHost() {
  const peers = []
  const server = createServer((socket) => {
    peers.push(socket.remotePort)
    socket.destroy()
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return {
    port,
    async settled() {
      const own = await new Promise((resolve, reject) => {
        const socket = connect(port, '127.0.0.1', () => resolve(socket.localPort)).on('error', reject)
      })
      await app.waitUntil(() => peers.includes(own), 15000, "the host's own connection taken")
      return peers.filter((peer) => peer !== own)
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}

test("a link in the print window's booklet opens in the default browser, and the program connects to no host", async () => {
  host = await watchedHost()
  const address = `http://127.0.0.1:${host.port}/carnet`
  const folders = makeFolders()
  const noted = noteBrowser(folders)
  const { ui, alice } = await pupilPage(folders)
  await setEvaluation(ui, alice.id, `Voir <a href="${address}">le site de l'école</a> pour la suite.`)
  await ui.openPupil('Alice')
  const { main } = await ui.openPrintWindow()
  const link = await app.waitForVisible('.evaluation__text a')
  expect(await link.getText()).toBe("le site de l'école")
  await app.driver.executeScript((el) => el.scrollIntoView({ block: 'center' }), link)
  await teacherClick(link)
  await app.waitUntil(() => noted().includes(address), 15000, 'the link in the browser')
  expect(await app.driver.executeScript(() => location.pathname)).toBe('/src-print/index.html')
  await app.driver.switchTo().window(main)
  expect(await browserLaunches(noted)).toEqual([address])
  expect(await host.settled()).toEqual([])
})
