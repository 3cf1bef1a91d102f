// The teacher is told about a new version published on the product's site,
// checks by hand from the menu, and reads the about box. The program's site
// (VELMORA_SITE_URL) is a server of the scenario's own on 127.0.0.1.
import { afterEach, expect, test } from 'vitest'
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { classroomSteps, closeApp, launch } from './classroom-steps.js'
import { downSiteUrl, hugeDocument, startSite } from './lib/site.js'

let app
let site
afterEach(async () => {
  await closeApp(app)
  app = undefined
  await site?.close()
  site = undefined
})

const changelog = "## 1.2.6\n* Correction de l'impression\n"

async function waitForNotice(ui, check, what) {
  return app.waitUntil(async () => (await ui.notifications()).find(check), 20000, what)
}

test('a published 1.2.6 is announced six seconds after start with its change log', async () => {
  site = await startSite({ '/version': '1.2.6\n', '/changelog': changelog })
  app = await launch({ env: { VELMORA_SITE_URL: site.url } })
  const ui = classroomSteps(app)

  await app.waitUntil(async () => (await ui.dialogTitles()).includes('Mise à jour disponible'), 30000, 'the new-version dialog')
  // The change log is asked for at start, the version six seconds later.
  expect(site.firstRequest('/version') - site.firstRequest('/changelog')).toBeGreaterThanOrEqual(5500)
  const text = await app.driver.executeScript(() => document.querySelector('.new-version-dialog').textContent)
  expect(text).toContain('Une nouvelle version est disponible : 1.2.6')
  expect(text).toContain('Version actuelle : 1.2.5')
  const shown = await app.driver.executeScript(() => document.querySelector('.new-version-dialog textarea').value)
  expect(shown).toBe("1.2.6 :\n- Correction de l'impression\n")

  // The check is recorded in the settings, beside what they held.
  const settingsFile = join(app.folders.appConfig, 'settings.json')
  const saved = await app.waitUntil(
    () => {
      const settings = existsSync(settingsFile) && JSON.parse(readFileSync(settingsFile, 'utf8'))
      return settings?.lastUpdateCheck ? settings : null
    },
    15000,
    'lastUpdateCheck in settings.json',
  )
  expect(Object.keys(saved).length).toBeGreaterThan(1)

  await ui.button('Ignorer', '.new-version-dialog')
  await app.waitUntil(async () => !(await ui.dialogTitles()).includes('Mise à jour disponible'), 15000, 'the dialog closed')
})

test('"Vérifier la mise à jour" against the running 1.2.5 finds no update', async () => {
  site = await startSite({ '/version': '1.2.5\n', '/changelog': changelog })
  app = await launch({ env: { VELMORA_SITE_URL: site.url } })
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')

  await ui.menu('Vérifier la mise à jour')
  await waitForNotice(ui, (n) => n.text === 'Aucune mise à jour disponible' && n.secondary, 'the "no update" notice')
  expect(await ui.dialogTitles()).not.toContain('Mise à jour disponible')
  expect(site.requests.filter((r) => r.path === '/changelog').length).toBeGreaterThanOrEqual(2)
})

test('with the site down, the check says why it failed, in red', async () => {
  const url = await downSiteUrl()
  app = await launch({ env: { VELMORA_SITE_URL: url } })
  const ui = classroomSteps(app)
  await waitForNotice(ui, (n) => n.text === 'Impossible de récupérer le changelog' && n.negative, 'the change-log notice')

  await ui.menu('Vérifier la mise à jour')
  const prefix = `Erreur lors de la vérification des mises à jour : Erreur réseau : error sending request for url (${url}/version): `
  const notice = await waitForNotice(ui, (n) => n.text.startsWith(prefix) && n.negative, 'the red check notice')
  // The error alone is shown too, through the application's error report.
  const cause = notice.text.slice('Erreur lors de la vérification des mises à jour : '.length)
  await waitForNotice(ui, (n) => n.text === cause && n.negative, 'the error notice')
  expect(app.readLog()).toContain(cause)
})

test('a 256 MiB version and an endless change log are refused in French, and the program answers on', async () => {
  const version = hugeDocument(256 * 1024 * 1024)
  const changelog = hugeDocument(Infinity, { declareLength: false })
  site = await startSite({ '/version': version, '/changelog': changelog })
  app = await launch({ env: { VELMORA_SITE_URL: site.url } })
  const ui = classroomSteps(app)
  await waitForNotice(ui, (n) => n.text === 'Impossible de récupérer le changelog' && n.negative, 'the change-log notice')
  await ui.waitForDialog('Créer une classe')

  await ui.menu('Vérifier la mise à jour')
  const refusal = `Erreur réseau : le document reçu de ${site.url}/version dépasse la taille maximale de 1 Mio (1048576 octets)`
  await waitForNotice(
    ui,
    (n) => n.text === `Erreur lors de la vérification des mises à jour : ${refusal}` && n.negative,
    'the refusal of the version',
  )
  expect(await ui.dialogTitles()).not.toContain('Mise à jour disponible')
  // Each was given up soon after the limit, not read to its end.
  expect(version.sent()).toBeLessThan(32 * 1024 * 1024)
  expect(changelog.sent()).toBeLessThan(32 * 1024 * 1024)
  // The program lives and answers.
  expect(await app.invoke('plugin:app|version')).toBe('1.2.5')
  expect(await app.invoke('get_sha256_hash', { strToHash: 'abc' })).toBe('BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD')
})

test('checks waiting on a site that never answers hold back neither a picture nor an import', async () => {
  // The site takes every connection and never answers.
  const hang = () => {}
  site = await startSite({ '/version': hang, '/changelog': hang })
  app = await launch({ env: { VELMORA_SITE_URL: site.url } })
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')

  // Twelve presses' worth of checks, besides the start-up's change log.
  await app.run(`
    window.checks = Array.from({ length: 12 }, () => {
      const check = { settled: false }
      window.__VELMORA_INTERNALS__.invoke('get_version').finally(() => (check.settled = true))
      return check
    })
    return true`)
  await app.waitUntil(() => site.waiting('/version') >= 12, 15000, 'twelve checks waiting at the site')

  const photos = join(app.folders.home, 'Photos')
  mkdirSync(photos, { recursive: true })
  const src = join(photos, 'sortie au parc.jpg')
  copyFileSync(join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg'), src)
  const shown = await app.run(
    `const img = new Image()
     return await new Promise((resolve) => {
       img.onload = () => resolve(img.naturalWidth)
       img.onerror = () => resolve(0)
       img.src = window.__VELMORA_INTERNALS__.convertFileSrc(args[0])
     })`,
    src,
  )
  expect(shown).toBeGreaterThan(0)
  const pictures = join(app.folders.root, 'data', 'pictures')
  mkdirSync(pictures, { recursive: true })
  const dest = join(pictures, '0d9c3b1a-2f4e-4a6b-8c7d-5e4f3a2b1c0d.jpg')
  expect(await app.invoke('copy_picture', { src, dest, resize: true })).toBe(true)
  expect(existsSync(dest)).toBe(true)

  // Both were answered while every one of the checks still waits.
  expect(await app.run('return window.checks.filter((check) => !check.settled).length')).toBe(12)
  expect(site.waiting('/version')).toBeGreaterThanOrEqual(12)
})

test('"A propos" opens the about box, which only its own buttons close', async () => {
  app = await launch()
  const ui = classroomSteps(app)
  await ui.waitForDialog('Créer une classe')
  const aboutOpen = () => ui.count('.about-dialog')

  for (const closeWith of ['Fermer', 'header']) {
    await ui.menu('A propos')
    await app.waitUntil(async () => (await aboutOpen()) === 1, 15000, 'the about box')
    const text = await app.driver.executeScript(() => document.querySelector('.about-dialog').textContent)
    expect(text).toContain(
      'Velmora est un outil permettant de remplir les carnets de suivi des apprentissage pour les enseignants en école maternelle.',
    )
    expect(text).toContain("Droits d'auteur :")
    const link = await app.driver.executeScript(() => {
      const a = document.querySelector('.about-dialog a.site-link')
      return { href: a.getAttribute('href'), text: a.textContent.trim(), target: a.getAttribute('target') }
    })
    expect(link.text).toBe(link.href)
    expect(link.href).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/$/)
    expect(link.target).toBeNull()

    // Escape and a click beside the box leave it open.
    await app.driver.executeScript(() => {
      for (const type of ['keydown', 'keyup']) {
        const event = new KeyboardEvent(type, { key: 'Escape', bubbles: true, cancelable: true })
        Object.defineProperty(event, 'keyCode', { get: () => 27 })
        document.querySelector('.about-dialog').dispatchEvent(event)
      }
    })
    await ui.clickOutside()
    expect(await aboutOpen()).toBe(1)

    if (closeWith === 'Fermer') {
      await ui.button('Fermer', '.about-dialog')
    } else {
      await app.driver.executeScript(() => document.querySelector('.about-dialog .bg-primary .q-btn').click())
    }
    await app.waitUntil(async () => (await aboutOpen()) === 0, 15000, 'the about box closed')
  }
})
