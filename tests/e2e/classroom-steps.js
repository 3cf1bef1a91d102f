// What a teacher does with classrooms in the real window, written once for the
// classroom scenarios. Every step waits on what the page shows, never on time.
import { mkdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { launchApp } from './lib/app.js'
import { dialogAlone } from './lib/progress.js'

// The web view's accessibility bus puts its socket in XDG_RUNTIME_DIR, or in the
// home folder when that is unset, and announces it on the X display for every
// later program. Once a scenario's home folder is removed, the next start would
// wait on that vanished socket; a runtime folder shared by the whole run, and
// never removed during it, keeps later starts working.
const runtimeDir = join(tmpdir(), `velmora-e2e-runtime-${process.ppid}`)

export function launch(options = {}) {
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 })
  return launchApp({ ...options, env: { XDG_RUNTIME_DIR: runtimeDir, ...options.env } })
}

// The label of a school year offered by the wizard, counted from this year.
export function schoolYearLabel(offset) {
  const year = new Date().getFullYear() + offset
  return `Année ${year}/${year + 1}`
}

// Stops the program, waits until its processes have ended, and removes its folders.
export async function closeApp(app) {
  if (!app) return
  await app.quit()
  app.folders.remove()
}

export function classroomSteps(app) {
  const d = () => app.driver

  // The visible element under `scope` whose text, icons left out, is `label`.
  async function findByText(css, label, scope = 'body') {
    return app.waitUntil(
      () =>
        d().executeScript(
          (scopeCss, selector, wanted) => {
            const visible = (el) => el.getClientRects().length > 0
            const textOf = (el) => {
              const copy = el.cloneNode(true)
              copy.querySelectorAll('.q-icon, .material-icons').forEach((icon) => icon.remove())
              return copy.textContent.replace(/\s+/g, ' ').trim()
            }
            for (const root of document.querySelectorAll(scopeCss)) {
              for (const el of root.querySelectorAll(selector)) {
                if (textOf(el) === wanted && visible(el)) return el
              }
            }
            return null
          },
          scope,
          css,
          label,
        ),
      15000,
      `"${label}" in ${scope} ${css}`,
    )
  }

  // The driver of this shell answers element clicks and typed keys with
  // "unsupported operation", so the steps act through the page's own events:
  // a click is the element's click(), typing sets the field's value and sends
  // the input event that the components listen to.
  async function click(css, label, scope) {
    const el = await findByText(css, label, scope)
    await d().executeScript((e) => e.click(), el)
  }

  async function type(el, text) {
    await d().executeScript(
      (field, value) => {
        field.focus()
        const proto = field.tagName === 'TEXTAREA' ? HTMLTextAreaElement : HTMLInputElement
        Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(field, value)
        field.dispatchEvent(new Event('input', { bubbles: true }))
      },
      el,
      text,
    )
  }

  // A key pressed and released on an element, as the window's listeners see it.
  // Inside a dialog, answers what the dialog made of it: "kept" when it shook
  // (a persistent dialog refusing to close), "closing" otherwise.
  async function pressKey(el, key, keyCode) {
    return d().executeScript(
      (target, name, code) => {
        for (const type of ['keydown', 'keyup']) {
          const event = new KeyboardEvent(type, { key: name, bubbles: true, cancelable: true })
          Object.defineProperty(event, 'keyCode', { get: () => code })
          Object.defineProperty(event, 'which', { get: () => code })
          target.dispatchEvent(event)
        }
        const inner = target.closest('.q-dialog__inner')
        if (!inner) return null
        return inner.classList.contains('q-animate--scale') ? 'kept' : 'closing'
      },
      el,
      key,
      keyCode,
    )
  }

  const steps = {
    count: (css) => d().executeScript((c) => document.querySelectorAll(c).length, css),

    // Waits until the dialog with this title is the only one in the page, so that
    // a dialog still fading out cannot take the steps that follow.
    // For as long as the page still changes (a start on a busy machine takes
    // long); a page standing still without the dialog fails.
    async waitForDialog(title) {
      await dialogAlone(app, title)
      return findByText('.q-dialog .q-card .text-h6', title)
    },

    async waitForNoDialog() {
      await app.waitUntil(async () => (await steps.count('.q-dialog')) === 0, 15000, 'every dialog closed')
    },

    app,

    dialogTexts: () => d().executeScript(() => [...document.querySelectorAll('.q-dialog')].map((e) => e.textContent)),

    dialogTitles: () =>
      d().executeScript(() => [...document.querySelectorAll('.q-dialog .q-card .text-h6')].map((e) => e.textContent.trim())),

    // The driver has no pointer or key actions of its own, so Escape goes to the
    // focused element and the click outside goes to whatever lies at the window's
    // top-left corner, which is the dialog's backdrop. The dialog handles either
    // as it is sent; the answer says whether it stayed ("kept": a persistent
    // dialog shakes) or is closing.
    async pressEscape() {
      return pressKey(await app.waitForVisible('.q-dialog textarea'), 'Escape', 27)
    },

    async clickOutside() {
      return d().executeScript(() => {
        const el = document.elementFromPoint(5, 5)
        const inner = el.closest('.q-dialog')?.querySelector('.q-dialog__inner')
        el.click()
        return { target: el.className, outcome: inner?.classList.contains('q-animate--scale') ? 'kept' : 'closing' }
      })
    },

    async menu(entry) {
      await d().executeScript((e) => e.click(), await app.waitForVisible('.q-toolbar .q-btn'))
      await click('.q-menu .q-item', entry)
    },

    async clickElement(el) {
      await d().executeScript((e) => e.click(), el)
    },

    click,
    findByText,
    type,
    pressKey,

    // One name per line, as typed into a text area.
    async typeLines(el, lines) {
      await type(el, lines.join('\n'))
    },

    buttonCount: (label) =>
      d().executeScript(
        (wanted) => [...document.querySelectorAll('.q-btn .q-btn__content .block')].filter((b) => b.textContent.trim() === wanted).length,
        label,
      ),

    async button(label, scope = '.q-dialog') {
      await click('.q-btn', label, scope)
    },

    // Opens the select labelled `label` in the dialog and takes `option`.
    async choose(label, option) {
      const field = await findByText('.q-select .q-field__label', label, '.q-dialog')
      await d().executeScript((e) => e.closest('.q-field__control').click(), field)
      await click('.q-menu .q-item', option)
      await app.waitUntil(
        () =>
          d().executeScript(
            (e, wanted) => e.closest('.q-select').querySelector('.q-field__native').textContent.trim() === wanted,
            field,
            option,
          ),
        15000,
        `"${option}" chosen in "${label}"`,
      )
    },

    // Runs the wizard from whatever step it shows and returns the new id.
    async createClassroom({ name, year, model, fromClassroom }) {
      await steps.waitForDialog('Créer une classe')
      // Back to the first step if an earlier use left the wizard further on.
      for (let back = 0; back < 2 && (await steps.count('.q-dialog textarea')) === 0; back++) {
        await steps.button('Retour')
      }
      await type(await app.waitForVisible('.q-dialog textarea'), name)
      await steps.button('Suivant')
      if (year) {
        await steps.choose('Année scolaire', year)
      }
      await steps.button('Suivant')
      if (fromClassroom) {
        await click('.q-checkbox', "Utiliser l'arbre des compétences d'une classe existante.", '.q-dialog')
        // The first classroom of the database is chosen by itself.
        await findByText('.q-select .q-field__native', fromClassroom, '.q-dialog')
      } else if (model) {
        await steps.choose('Modèle des compétences', model)
      }
      // The preview opens the chosen model's root by itself: its domains show.
      await app.waitUntil(
        () =>
          d().executeScript(
            () =>
              [...document.querySelectorAll('.q-dialog .q-tree .q-tree__node-header')].filter(
                (header) => header.getClientRects().length > 0,
              ).length > 1,
          ),
        15000,
        'the preview of the model opened',
      )
      const before = await app.path()
      // The classroom is written with its tree in one transaction; on a machine
      // busy with other work its commit can take well past the usual wait.
      await steps.button('Créer')
      await app.waitUntil(
        async () => {
          const path = await app.path()
          return path !== before && /^\/[0-9a-f-]{36}$/.test(path)
        },
        // One commit, synced: on a disk that other work keeps busy that can take
        // far longer than usual.
        60000,
        'the new classroom route',
      )
      await steps.waitForNoDialog()
      return (await app.path()).slice(1)
    },

    async headerTitle() {
      const el = await app.waitForVisible('.header .text-h4')
      return d().executeScript(
        (e) =>
          [...e.childNodes]
            .filter((n) => n.nodeType === 3)
            .map((n) => n.textContent)
            .join('')
            .trim(),
        el,
      )
    },

    tabs: () => d().executeScript(() => [...document.querySelectorAll('.q-header .q-tab .q-tab__label')].map((e) => e.textContent.trim())),

    sideMenu: () =>
      d().executeScript(() =>
        [...document.querySelectorAll('.q-drawer .q-item')].map((item) => ({
          name: item.querySelector('.q-item__section--main').textContent.trim(),
          chip: item.querySelector('.q-chip')?.textContent.trim() ?? null,
        })),
      ),

    notifications: () =>
      d().executeScript(() =>
        [...document.querySelectorAll('.q-notification')].map((n) => ({
          text: n.querySelector('.q-notification__message')?.textContent.trim() ?? n.textContent.trim(),
          negative: n.classList.contains('bg-negative'),
          secondary: n.classList.contains('bg-secondary'),
        })),
      ),

    async waitForNotification(text, colour, timeout = 15000) {
      return app.waitUntil(
        async () => (await steps.notifications()).find((n) => n.text === text && (!colour || n[colour])),
        timeout,
        `notification "${text}"`,
      )
    },

    // Reads the program's own database through its SQL plug-in.
    databaseKey: () => 'sqlite:' + join(app.folders.appConfig, 'data.sqlite'),

    sql(query, values = []) {
      return app.invoke('plugin:sql|select', { db: steps.databaseKey(), query, values })
    },
  }
  return steps
}
