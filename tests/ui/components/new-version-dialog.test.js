// @vitest-environment happy-dom
import fs from 'node:fs'
import path from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { Notify, Quasar } from 'quasar'
import mitt from 'mitt'
import { appConfigDir } from '../../../ui/shell/path.js'
import { DataFiles } from '../../../ui/data/data-files.js'
import { useSettingsStore } from '../../../ui/data/settings-store.js'
import NewVersionDialog from '../../../ui/components/NewVersionDialog.vue'
import { closeSchoolDatabase, tempFolder } from '../data/data-test-kit.js'

// The dialog against the real harness: its get_version and get_changelog fetch
// with libcurl from the harness's own site on 127.0.0.1. Only the page's
// setTimeout and Date are fake; answers are waited for on real time.
const harness = globalThis.__VELMORA_HARNESS__
const realSetTimeout = globalThis.setTimeout
const hour = 60 * 60 * 1000
const now = Date.UTC(2026, 11, 16, 9, 0, 0)

async function until(check, what) {
  const deadline = performance.now() + 10000
  while (performance.now() < deadline) {
    const value = check()
    if (value) return value
    await new Promise((resolve) => realSetTimeout(resolve, 5))
  }
  throw new Error(`Timed out waiting for ${what}`)
}

const commandCalls = (name) => harness.calls.filter((c) => c.cmd === name).length
const dialog = () => document.body.querySelector('.new-version-dialog')
const notifications = () =>
  [...document.body.querySelectorAll('.q-notification')].map((n) => ({
    text: n.querySelector('.q-notification__message')?.textContent.trim(),
    negative: n.classList.contains('bg-negative'),
    secondary: n.classList.contains('bg-secondary'),
  }))
const button = (label) =>
  [...document.body.querySelectorAll('.new-version-dialog .q-btn')].find((b) => b.textContent.trim().endsWith(label))

let wrapper
let emitter
let settings
let dataFolder
const settingsFile = () => path.join(dataFolder, 'settings.json')

// A data folder with settings.json holding `saved`, loaded unless told not to.
async function givenSettings(saved, { load = true } = {}) {
  const configDir = await appConfigDir()
  fs.rmSync(configDir, { recursive: true, force: true })
  fs.mkdirSync(configDir, { recursive: true })
  dataFolder = tempFolder()
  fs.writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: dataFolder }))
  fs.writeFileSync(settingsFile(), JSON.stringify(saved, null, 2))
  DataFiles.dataPath = ''
  const pinia = createPinia()
  setActivePinia(pinia)
  settings = useSettingsStore()
  if (load) await settings.loadConfig()
  return pinia
}

// Mounts the dialog and waits until the running version is known and the
// change log asked for: the 6-second timer is then set.
async function mountDialog(pinia) {
  const changelogCalls = commandCalls('get_changelog')
  emitter = mitt()
  wrapper = mount(NewVersionDialog, {
    attachTo: document.body,
    global: { plugins: [pinia, [Quasar, { plugins: { Notify } }]], provide: { emitter } },
  })
  await until(() => commandCalls('get_changelog') > changelogCalls, 'the change log request')
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  harness.site.publish({
    '/version': '1.2.6\n',
    '/changelog': "## 1.2.6\n* Correction de l'impression\n",
  })
})

afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  // Quasar folds a notice into an equal one still showing: let them all time
  // out, so that a later test's notice is a new one.
  vi.advanceTimersByTime(60000)
  await nextTick()
  document.body.querySelectorAll('.q-notification').forEach((n) => n.remove())
  vi.useRealTimers()
  vi.restoreAllMocks()
  await closeSchoolDatabase()
})

describe('the automatic check', () => {
  it.each([
    ['23 h 59 min ago', now - 24 * hour + 60 * 1000, false],
    ['exactly 24 h ago', now - 24 * hour, true],
    ['absent', undefined, true],
    ['zero', 0, true],
  ])('with the last check %s, runs after 6 s: %s', async (_, lastUpdateCheck, checks) => {
    const saved = { schoolName: 'École' }
    if (lastUpdateCheck !== undefined) saved.lastUpdateCheck = lastUpdateCheck
    await mountDialog(await givenSettings(saved))
    const before = commandCalls('get_version')

    vi.advanceTimersByTime(5999)
    expect(commandCalls('get_version')).toBe(before)
    vi.advanceTimersByTime(1)
    expect(commandCalls('get_version')).toBe(checks ? before + 1 : before)
    if (!checks) return

    await until(dialog, 'the dialog')
    expect(dialog().textContent).toContain('Une nouvelle version est disponible : 1.2.6')
    expect(dialog().textContent).toContain('Version actuelle : 1.2.5')
    expect(dialog().querySelector('textarea').value).toBe("1.2.6 :\n- Correction de l'impression\n")
    expect(notifications()).toEqual([])
    await until(() => JSON.parse(fs.readFileSync(settingsFile(), 'utf8')).lastUpdateCheck, 'the record')
    expect(JSON.parse(fs.readFileSync(settingsFile(), 'utf8'))).toEqual({
      schoolName: 'École',
      lastUpdateCheck: now + 6000,
    })
  })

  it.each([
    ['an HTML error page', { body: '<html><title>Erreur 404</title>1.0</html>', type: 'text/html' }],
    ['an empty document', ''],
    // The fetch answers "<Malformed data>" for a body that breaks off.
    ['a body cut short', { body: '1.2.6\n'.repeat(20), cutAt: 8 }],
  ])('is a failed check on %s: no dialog, nothing recorded', async (_, document) => {
    harness.site.publish({ '/version': document, '/changelog': '' })
    const saved = { schoolName: 'École', lastUpdateCheck: now - 48 * hour }
    await mountDialog(await givenSettings(saved))
    const answered = harness.calls.length
    vi.advanceTimersByTime(6000)
    await until(() => harness.calls.length > answered, 'the version request')
    // Once from the check itself, once from the timer that started it.
    const checkLines = () => console.error.mock.calls.filter((call) => call[0] === 'Failed to check for updates:')
    await until(() => checkLines().length === 2, 'the two console lines')
    expect(dialog()).toBeNull()
    expect(notifications()).toEqual([])
    expect(settings.settings.lastUpdateCheck).toBe(now - 48 * hour)
  })

  it('records the time only once the settings are loaded', async () => {
    const pinia = await givenSettings({ schoolName: 'École', signatureTeacher: 'x' }, { load: false })
    await mountDialog(pinia)
    vi.advanceTimersByTime(6000)
    await until(dialog, 'the dialog')
    // The store still holds its empty object: nothing may be written now.
    expect(JSON.parse(fs.readFileSync(settingsFile(), 'utf8'))).toEqual({
      schoolName: 'École',
      signatureTeacher: 'x',
    })
    await settings.loadConfig()
    await until(() => JSON.parse(fs.readFileSync(settingsFile(), 'utf8')).lastUpdateCheck, 'the record')
    expect(JSON.parse(fs.readFileSync(settingsFile(), 'utf8'))).toEqual({
      schoolName: 'École',
      signatureTeacher: 'x',
      lastUpdateCheck: now + 6000,
    })
  })
})

describe('the forced check', () => {
  it.each([['1.2.5\r\n'], ['1.2.5.0\n']])('reports %j as the running version and reloads the change log', async (published) => {
    harness.site.publish({ '/version': published, '/changelog': '* Rien\n' })
    await mountDialog(await givenSettings({ lastUpdateCheck: now }))
    const changelogCalls = commandCalls('get_changelog')
    emitter.emit('force-check-update')
    await until(() => notifications().find((n) => n.text === 'Aucune mise à jour disponible' && n.secondary), 'the notice')
    expect(commandCalls('get_changelog')).toBe(changelogCalls + 1)
    expect(dialog()).toBeNull()
  })

  it.each([['<!DOCTYPE html><p>Maintenance</p>'], ['1.2.6 ; rm -rf /\n'], ['9.9.9 beta']])(
    'shows %j, not a version, as a failed check',
    async (published) => {
      harness.site.publish({ '/version': published, '/changelog': '' })
      await mountDialog(await givenSettings({ lastUpdateCheck: now }))
      emitter.emit('force-check-update')
      const text = "Erreur lors de la vérification des mises à jour : Le site n'a pas publié de numéro de version"
      await until(() => notifications().find((n) => n.text === text && n.negative), 'the red notice')
      expect(dialog()).toBeNull()
      expect(settings.settings.lastUpdateCheck).toBe(now)
    },
  )

  it('opens the dialog for a lower version and names the Linux package for download', async () => {
    harness.site.publish({ '/version': '1.0.0', '/changelog': '' })
    await mountDialog(await givenSettings({ lastUpdateCheck: now }))
    emitter.emit('force-check-update')
    await until(dialog, 'the dialog')
    expect(dialog().textContent).toContain('Une nouvelle version est disponible : 1.0.0')
    button('Télécharger').click()
    // The harness has no opener: the call is made, then reported as failed.
    await until(() => notifications().find((n) => n.text === "Impossible d'ouvrir l'URL de téléchargement" && n.negative), 'the red notice')
    const open = harness.calls.filter((c) => c.cmd === 'plugin:shell|open').at(-1)
    expect(open.args).toEqual({ path: `${harness.site.url}/downloads/velmora_1.0.0_amd64.deb` })
    expect(dialog()).not.toBeNull()
    button('Ignorer').click()
    await nextTick()
    vi.advanceTimersByTime(1000)
    await until(() => !dialog(), 'the dialog to close')
  })

  it('reports a site that cannot be reached', async () => {
    harness.site.publish({ '/changelog': '' })
    await mountDialog(await givenSettings({ lastUpdateCheck: now }))
    emitter.emit('force-check-update')
    await until(
      () => notifications().find((n) => n.text === 'Erreur lors de la vérification des mises à jour : Erreur réseau : 404 Not Found'),
      'the red notice',
    )
    expect(harness.emitted()).toContainEqual({ event: 'notify-error', payload: 'Erreur réseau : 404 Not Found' })
  })
})
