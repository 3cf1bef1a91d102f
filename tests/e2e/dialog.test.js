// The dialog plug-in in the real window: message dialogs and file choosers
// open modal to the main window and answer the page once the user closes
// them (keys sent with xdotool, which types ASCII only).
import { execFileSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { launchApp } from './lib/app.js'

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim()

describe('native dialogs', () => {
  let app
  let folder
  beforeAll(async () => {
    app = await launchApp()
    await app.waitForElement('#app .q-layout')
    folder = mkdtempSync(join(tmpdir(), 'velmora-dialog-'))
    mkdirSync(join(folder, 'Photos de classe'))
    writeFileSync(join(folder, 'Photos de classe', 'eleve 1.png'), 'x')
  })
  afterAll(async () => {
    await app?.quit()
    app?.folders.remove()
    rmSync(folder, { recursive: true, force: true })
  })

  // Starts the call, waits for the dialog titled `title`, types `keys` into
  // it and returns what the page's promise settled with.
  async function answer(cmd, args, title, keys) {
    await app.driver.executeScript(
      `window.__dialog = { done: false }
       window.__VELMORA_INTERNALS__.invoke(arguments[0], arguments[1]).then(
         (value) => (window.__dialog = { done: true, value }),
         (error) => (window.__dialog = { done: true, error }))`,
      cmd,
      args,
    )
    const id = await app.waitUntil(
      () => {
        try {
          return xdotool('search', '--name', `^${title}$`).split('\n')[0]
        } catch {
          return null
        }
      },
      10000,
      `the dialog "${title}"`,
    )
    xdotool('windowfocus', id)
    for (const key of keys) {
      if (key.type) xdotool('type', key.type)
      else xdotool('key', key)
    }
    return app.waitUntil(
      async () => {
        const state = await app.driver.executeScript('return window.__dialog')
        return state.done ? state : null
      },
      10000,
      'the answer',
    )
  }

  test('ask, confirm and message answer with the button the user chose', async () => {
    expect(await answer('plugin:dialog|ask', { message: 'Continuer ?', title: 'Question' }, 'Question', ['Tab', 'Return'])).toEqual({
      done: true,
      value: true,
    })
    expect(await answer('plugin:dialog|confirm', { message: 'Supprimer ?', title: 'Confirmer' }, 'Confirmer', ['Escape'])).toEqual({
      done: true,
      value: false,
    })
    expect(await answer('plugin:dialog|message', { message: 'Terminé', title: 'Info' }, 'Info', ['Return'])).toEqual({
      done: true,
      value: null,
    })
  })

  test('open gives the chosen file, the chosen folder, or null when cancelled', async () => {
    const picture = join(folder, 'Photos de classe', 'eleve 1.png')
    const options = { title: 'Choisir une photo', filters: [{ name: 'Images', extensions: ['png', 'jpeg', 'jpg'] }] }
    expect(await answer('plugin:dialog|open', { options }, options.title, ['ctrl+l', { type: picture }, 'Return'])).toEqual({
      done: true,
      value: picture,
    })
    const folderOptions = { title: 'Choisir un dossier', directory: true, defaultPath: folder }
    const chosen = join(folder, 'Photos de classe')
    expect(
      await answer('plugin:dialog|open', { options: folderOptions }, folderOptions.title, ['ctrl+l', { type: chosen }, 'Return']),
    ).toEqual({ done: true, value: chosen })
    expect(await answer('plugin:dialog|open', { options }, options.title, ['Escape'])).toEqual({ done: true, value: null })
  })
})
