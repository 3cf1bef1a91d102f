// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import fs from 'node:fs'
import path from 'node:path'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Quasar } from 'quasar'
import { createPinia, setActivePinia } from 'pinia'
import mitt from 'mitt'
import SettingsDialog from '../../../ui/components/SettingsDialog.vue'
import { useSettingsStore } from '../../../ui/data/settings-store.js'
import { storeReceivedSettings } from '../../../ui/data/print-exchange.js'
import { notifiedErrors, openFreshDatabase, startRecording, tempFolder, waitFor } from '../data/data-test-kit.js'

// The save paths that need no native command (hashing, moving, relaunching
// run only in the real window: tests/e2e/settings-*.test.js). The dialog
// writes through the real settings store and the harness's file plug-in.
const storedSettings = { schoolName: 'École des Tilleuls', password: 'A'.repeat(64), printModel: 'list-by-domain' }

let emitter
let store
let folder
let wrapper
beforeAll(async () => {
  await openFreshDatabase()
})
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

async function openDialog({ loaded }) {
  setActivePinia(createPinia())
  store = useSettingsStore()
  folder = tempFolder()
  fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify(storedSettings, null, 2))
  store.dataPath = folder
  if (loaded) {
    store.settings = structuredClone(storedSettings)
    store.settingsLoaded = true
  }
  emitter = mitt()
  wrapper = mount(SettingsDialog, { attachTo: document.body, global: { plugins: [Quasar], provide: { emitter } } })
  emitter.emit('show-settings')
  await waitFor(() => document.body.querySelector('[data-testid=settings-dialog]'))
}

const fileSettings = () => JSON.parse(fs.readFileSync(path.join(folder, 'settings.json'), 'utf8'))

function button(label) {
  return [...document.body.querySelectorAll('.q-dialog .q-btn')].find((b) => b.textContent.includes(label))
}

async function typeSchoolName(text) {
  const field = document.body.querySelector('[data-testid=school-name]')
  field.value = text
  field.dispatchEvent(new Event('input', { bubbles: true }))
  await nextTick()
}

describe('SettingsDialog', () => {
  it('writes nothing from a copy taken before the settings were loaded', async () => {
    await openDialog({ loaded: false })
    startRecording()
    await typeSchoolName('Autre école')
    button('Sauvegarder').click()
    // A picture field's change takes the other save path.
    wrapper.findAllComponents({ name: 'PictureLoader' })[0].vm.$emit('change')
    await waitFor(async () => (await notifiedErrors()).length === 2)
    expect(await notifiedErrors()).toEqual([
      "Les paramètres ne sont pas encore chargés : rien n'a été enregistré.",
      "Les paramètres ne sont pas encore chargés : rien n'a été enregistré.",
    ])
    expect(fileSettings()).toEqual(storedSettings)
    expect(store.settings).toEqual({})
  })

  it('saves only what the teacher changed, over what the print window and the version check stored meanwhile', async () => {
    await openDialog({ loaded: true })
    await typeSchoolName('École du Parc')
    // A picture field's change saves at once and leaves the dialog open.
    wrapper.findAllComponents({ name: 'PictureLoader' })[0].vm.$emit('change')
    await waitFor(() => fileSettings().schoolName === 'École du Parc')
    storeReceivedSettings({ startPeriod: 'Janvier' }, { settings: store, notifyError: () => {} })
    store.setLastUpdateCheck(1765880000000)
    await waitFor(() => fileSettings().lastUpdateCheck === 1765880000000)
    button('Sauvegarder').click()
    await globalThis.__VELMORA_HARNESS__.settle()
    const expected = { ...storedSettings, schoolName: 'École du Parc', startPeriod: 'Janvier', lastUpdateCheck: 1765880000000 }
    expect(fileSettings()).toEqual(expected)
    expect(store.settings).toEqual(expected)
  })

  it('shows for the whole session what the teacher was told of an unusable settings.json', async () => {
    await openDialog({ loaded: true })
    expect(document.body.querySelector('[data-testid=settings-file-notice]')).toBe(null)
    store.settingsFileNotice = 'Le fichier des paramètres « /d/settings.json » est illisible.'
    await nextTick()
    expect(document.body.querySelector('[data-testid=settings-file-notice]').textContent.trim()).toBe(
      'Le fichier des paramètres « /d/settings.json » est illisible.',
    )
  })

  it('saves a copy of the working copy, keys it does not show passing through', async () => {
    await openDialog({ loaded: true })
    await typeSchoolName('École du Parc')
    button('Sauvegarder').click()
    await waitFor(() => fileSettings().schoolName === 'École du Parc')
    expect(fileSettings()).toEqual({ ...storedSettings, schoolName: 'École du Parc' })
    expect(store.settings).toEqual({ ...storedSettings, schoolName: 'École du Parc' })
  })
})
