// A settings.json damaged by hand or by another program, in the real window:
// the program opens and says which values it could not use, "Paramètres"
// opens at once with their defaults, the picture fields are there, the print
// window gets its data, and settings.json stays as it was. A password that is
// no digest is told too, and accepts nothing; a digest in lower case is one.
// A file that cannot be read at all, or is far too large to be, gives way to
// the defaults, and the teacher is told where the old one is kept.
import { afterEach, expect, test } from 'vitest'
import { createHash } from 'node:crypto'
import { execFileSync } from 'node:child_process'
import { lstatSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeFolders } from './lib/app.js'
import { closeApp, launch, schoolYearLabel } from './classroom-steps.js'
import { digestOf, settingsSteps } from './settings-steps.js'
import { studentSteps } from './student-steps.js'

let app
afterEach(() => closeApp(app))

const fileDigest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex')

// Folders whose settings.json holds `text` as it is.
function foldersWithSettings(text) {
  const folders = makeFolders()
  mkdirSync(join(folders.appConfig, 'pictures'), { recursive: true })
  writeFileSync(join(folders.appConfig, 'config.json'), JSON.stringify({ dataPath: folders.appConfig }))
  writeFileSync(join(folders.appConfig, 'settings.json'), text)
  return folders
}

const damagedText = (key) =>
  `Le paramètre « ${key} » de settings.json n’est pas valide (attendu : un texte de 1000 caractères au plus) : ` +
  'sa valeur par défaut est utilisée pour cette session, le fichier n’est pas modifié.'

test('damaged values: a message each, "Paramètres" at once, the picture fields, the print data, the file kept', async () => {
  // A school name past the longest text, pictures that are no text, and
  // 10,000 levels of nesting under a key of its own: far past the bridge's 512.
  const text =
    '{\n  "schoolName": "' +
    'x'.repeat(1001) +
    '",\n' +
    '  "schoolPicture": 42,\n  "signatureDirection": { "path": "pictures/a.jpg" },\n  "signatureTeacher": true,\n' +
    '  "teacherName": "Mme Li",\n  "showCover": true,\n' +
    '  "mine": ' +
    '{"inner":'.repeat(10000) +
    '{}' +
    '}'.repeat(10000) +
    '\n}'
  const folders = foldersWithSettings(text)
  const settingsFile = join(folders.appConfig, 'settings.json')
  const before = fileDigest(settingsFile)

  app = await launch({ folders })
  const ui = studentSteps(app)
  const steps = settingsSteps(app)
  // The messages come once the settings are read, all together.
  const messages = ['schoolName', 'schoolPicture', 'signatureDirection', 'signatureTeacher'].map(damagedText)
  await app.waitUntil(
    async () => {
      const shown = (await ui.notifications()).filter((n) => n.negative).map((n) => n.text)
      return messages.every((m) => shown.includes(m))
    },
    90000,
    'a message for each damaged value',
  )
  await ui.classroomWithPupils(['Alice'])

  await steps.openSettings('École')
  expect(await app.driver.executeScript(() => document.querySelector('.q-dialog [data-testid=school-name]').value)).toBe('École Maternelle')
  const addButtons = () => ui.buttonCount('Ajouter une photo')
  await app.waitUntil(async () => (await addButtons()) === 1, 5000, 'the school picture field')
  await steps.showTab('Signature')
  await app.waitUntil(async () => (await addButtons()) === 2, 5000, 'the two signature fields')
  const names = await app.driver.executeScript(() =>
    [...document.querySelectorAll('.q-dialog input, .q-dialog textarea')].map((f) => f.value),
  )
  expect(names).toContain('Mme Li')
  await ui.button('Annuler')
  await ui.waitForNoDialog()

  await ui.openPupil('Alice')
  const { main } = await ui.openPrintWindow()
  expect(await app.driver.executeScript(() => document.querySelector('[data-testid=cover-school]')?.textContent.trim())).toBe(
    'École Maternelle',
  )
  expect(await app.driver.executeScript(() => document.querySelector('[data-testid=booklet-student]').textContent.trim())).toBe('Alice')
  await app.driver.switchTo().window(main)
  expect(fileDigest(settingsFile)).toBe(before)
})

test.each([
  // The first case also opens "Paramètres", which keeps saying it.
  ['a list at the top instead of an object', '["École des Tilleuls", "' + 'A'.repeat(64) + '"]', 'est illisible', true],
  ['a NUL byte', '{\n  "schoolName": "École des Tilleuls",\0\n  "password": "' + digestOf('Soleil') + '"\n}', 'est illisible', false],
  [
    '50 MB',
    '{\n  "schoolName": "' + 'x'.repeat(50 * 1024 * 1024) + '",\n  "password": "' + digestOf('Soleil') + '"\n}',
    "dépasse la taille maximale de 1 Mio (1048576 octets) : il n'a pas été lu",
    false,
  ],
])('a settings.json with %s: the defaults, and where the old file is kept', async (_, text, why, openSettings) => {
  const folders = foldersWithSettings(text)
  const settingsFile = join(folders.appConfig, 'settings.json')
  app = await launch({ folders })
  const ui = settingsSteps(app)
  await ui.waitForNotification(
    `Le fichier des paramètres « ${settingsFile} » ${why}. Les paramètres par défaut sont utilisés ` +
      "(nom de l'école, signatures, mot de passe de démarrage) et le remplacent ; " +
      `l'ancien fichier est conservé sous « ${settingsFile}.bak ».`,
    'negative',
  )
  // No password is asked: the start-up goes on to the first classroom.
  await ui.waitForDialog('Créer une classe')
  expect(readFileSync(`${settingsFile}.bak`, 'utf8')).toBe(text)
  await ui.waitForSettings(folders.appConfig, (s) => s.schoolName === 'École Maternelle', 'the defaults written')
  // The notice is gone after a few seconds; "Paramètres" keeps saying it.
  if (openSettings) {
    await ui.createClassroom({ name: 'Petite Section', year: schoolYearLabel(0) })
    await ui.openSettings('École')
    const notice = await ui.field('settings-file-notice')
    expect(await notice.getText()).toContain(`l'ancien fichier est conservé sous « ${settingsFile}.bak ».`)
  }
})

test('a settings.json that is a named pipe: never opened, the defaults for the session, nothing written over it', async () => {
  // Read, it held the start-up for ever behind the spinner.
  const folders = foldersWithSettings('')
  const settingsFile = join(folders.appConfig, 'settings.json')
  rmSync(settingsFile)
  execFileSync('mkfifo', [settingsFile])
  app = await launch({ folders })
  const ui = settingsSteps(app)
  // The start-up goes on with the defaults; "Paramètres" keeps saying why,
  // after the red notice is gone.
  await ui.waitForDialog('Créer une classe')
  await ui.createClassroom({ name: 'Petite Section', year: schoolYearLabel(0) })
  await ui.openSettings('École')
  const notice = await ui.field('settings-file-notice')
  expect(await notice.getText()).toBe(
    `Le fichier des paramètres « ${settingsFile} » n'est pas un fichier ordinaire (un tube ou un périphérique, ` +
      "par exemple) : il n'a pas été lu. Les paramètres par défaut sont utilisés pour cette session ; le fichier " +
      "n'est pas modifié et rien n'y sera enregistré avant le prochain démarrage.",
  )
  expect(lstatSync(settingsFile).isFIFO()).toBe(true)
})

test('a password that is no digest is told, and no password is accepted', async () => {
  const folders = foldersWithSettings(JSON.stringify({ schoolName: 'École', password: 12345 }, null, 2))
  app = await launch({ folders })
  const ui = settingsSteps(app)
  await ui.waitForNotification(
    'Le mot de passe enregistré dans settings.json (clé « password ») n’est pas valide : aucun mot de passe ne peut ' +
      'être accepté. Pour retrouver l’accès, corrigez ou supprimez la clé « password » de settings.json.',
    'negative',
  )
  await ui.waitForDialog('Connexion')
  const explained = await app.waitForVisible('[data-testid=password-damaged]')
  expect(await explained.getText()).toContain(join(folders.appConfig, 'settings.json'))
  for (const typed of ['12345', '']) await ui.waitForRefusal(await ui.tryPassword(typed))
  expect(await ui.dialogTitles()).toEqual(['Connexion'])
  expect(await ui.count('#loading-spinner')).toBe(1)
  expect(JSON.parse(readFileSync(join(folders.appConfig, 'settings.json'), 'utf8')).password).toBe(12345)
})

test('a digest written in lower case is taken for the same password', async () => {
  const folders = foldersWithSettings(JSON.stringify({ schoolName: 'École', password: digestOf('Soleil').toLowerCase() }))
  app = await launch({ folders })
  const ui = settingsSteps(app)
  await ui.waitForDialog('Connexion')
  await ui.tryPassword('Soleil')
  await ui.waitForDialog('Créer une classe')
  expect(await ui.notifications()).toEqual([])
})
