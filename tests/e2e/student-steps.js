// What a teacher does on the pupil page and with the skill dialogs, written once
// for the pupil scenarios. Every step waits on what the page shows.
import { Key } from 'selenium-webdriver'
import { classroomSteps, schoolYearLabel } from './classroom-steps.js'

export const pupilNames = ['Alice', 'Bruno', 'Chloé']

export function studentSteps(app) {
  const d = () => app.driver
  const ui = classroomSteps(app)

  // WebKitWebDriver refuses input on an element that is still moving (a dialog
  // in its opening transition); the step is tried again until it is taken.
  async function retried(action, what) {
    return app.waitUntil(
      async () => {
        try {
          await action()
          return true
        } catch (error) {
          if (error.name !== 'UnsupportedOperationError' && error.name !== 'ElementNotInteractableError') throw error
          return false
        }
      },
      10000,
      what,
    )
  }

  const refusedClicks = ['UnsupportedOperationError', 'ElementNotInteractableError', 'ElementClickInterceptedError', 'WebDriverError']

  const steps = {
    ...ui,

    // A button of the page (outside dialogs) found by its label.
    async pageButton(label, scope = '.q-page, .student-view') {
      await steps.press(await ui.findByText('.q-btn', label, scope))
    },
    retried,

    // A WebDriver click, or, where WebKitWebDriver refuses the element (a
    // plain icon, a field, a node under a fixed header), the same click dispatched
    // by the page.
    async press(el) {
      const dialogButton = await d().executeScript((e) => {
        e.scrollIntoView({ block: 'center' })
        return e.closest('.q-dialog') !== null && e.closest('.q-btn') !== null
      }, el)
      // Buttons of a dialog are pressed by the page (see dialogButton).
      if (dialogButton) return d().executeScript((e) => e.click(), el)
      try {
        await el.click()
      } catch (error) {
        if (!refusedClicks.includes(error.name)) throw error
        await d().executeScript((e) => e.click(), el)
      }
    },

    // A button of the open dialog, pressed by the page itself: a WebDriver
    // click may land beside a dialog that is still in its opening transition.
    async dialogButton(label) {
      const el = await ui.findByText('.q-btn', label, '.q-dialog')
      await d().executeScript((e) => e.click(), el)
    },

    // Types a text one character after another, as fast as the page takes
    // input events: every prefix is given to the field with its own input
    // event, all in one go, so every change issues its write before the first
    // one has come back. Works on text fields and on the rich-text editor.
    async typeQuickly(el, text) {
      await d().executeScript(
        (field, value) => {
          field.focus()
          for (let i = 1; i <= value.length; i++) {
            if (field.isContentEditable) {
              field.textContent = value.slice(0, i)
            } else {
              const proto = field.tagName === 'TEXTAREA' ? HTMLTextAreaElement : HTMLInputElement
              Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(field, value.slice(0, i))
            }
            field.dispatchEvent(new Event('input', { bubbles: true }))
          }
        },
        el,
        text,
      )
    },

    // A classroom made by the wizard from "Petite Section", with the pupils
    // added through "Ajouter une liste d'élève"; gives the ids of both.
    async classroomWithPupils(names = pupilNames) {
      await ui.waitForDialog('Créer une classe')
      const classroomId = await ui.createClassroom({ name: 'Petite Section A', year: schoolYearLabel(0), model: 'Petite Section' })
      await steps.pageButton("Ajouter une liste d'élève")
      await ui.waitForDialog('Ajouter des élèves')
      const list = await app.waitForVisible('.q-dialog textarea')
      await ui.typeLines(list, names)
      await ui.button('Créer')
      await app.waitUntil(
        async () => (await ui.sideMenu()).length === names.length,
        // The list is written with every pupil's tree in one commit, synced,
        // which a busy disk can slow down.
        60000,
        'the pupils in the side menu',
      )
      await ui.waitForNoDialog()
      const pupils = await ui.sql('SELECT id, name FROM student WHERE classroom = $1 ORDER BY name', [classroomId])
      // Every pupil's copy of the tree is complete before a scenario reads it.
      const count = (await ui.sql('SELECT COUNT(*) AS n FROM classroom_skill WHERE classroom = $1', [classroomId]))[0].n
      await app.waitUntil(
        async () => {
          const rows = await ui.sql(
            'SELECT COUNT(*) AS n FROM student_skill JOIN student ON student.id = student_skill.student WHERE student.classroom = $1',
            [classroomId],
          )
          return rows[0].n === count * names.length
        },
        60000,
        'every pupil tree copied',
      )
      return { classroomId, pupils }
    },

    async openPupil(name, timeout = 15000) {
      // The item also shows the pupil's count, so its name section is clicked.
      await steps.press(await ui.findByText('.q-drawer .q-item .q-item__section--main', name))
      await app
        .waitUntil(async () => (await steps.pupilName()) === name, timeout, `the page of ${name}`)
        .catch((error) => {
          // When the program itself has gone, its last lines say why.
          error.message += `\n${app.output().split('\n').slice(-5).join('\n')}`
          throw error
        })
    },

    pupilName: () =>
      d().executeScript(() => {
        const el = document.querySelector('[data-testid=student-name]')
        return el
          ? [...el.childNodes]
              .filter((n) => n.nodeType === 3)
              .map((n) => n.textContent)
              .join('')
              .trim()
          : null
      }),

    breadcrumbs: () =>
      d().executeScript(() =>
        [...document.querySelectorAll('[data-testid=student-breadcrumbs] .q-breadcrumbs__el')].map((el) => ({
          text: el.textContent.replace(/^(home|group|person)/, '').trim(),
          href: el.getAttribute('href'),
        })),
      ),

    // Number of tree node headers on screen in the tree of `css`.
    visibleNodes: (css = '[data-testid=student-tree]') =>
      d().executeScript(
        (c) => [...document.querySelectorAll(`${c} .q-tree__node-header`)].filter((h) => h.offsetParent !== null).length,
        css,
      ),

    // Clicks the header of a node: the domain and main skill above it are
    // clicked first when they are folded.
    async clickNode(id, tree = '[data-testid=student-tree]') {
      const header = await app.waitUntil(
        () =>
          d().executeScript(
            (c, nodeId) => {
              const el = document.querySelector(`${c} [data-node-id="${nodeId}"]`)
              return el && el.offsetParent !== null ? el : null
            },
            tree,
            id,
          ),
        15000,
        `node ${id}`,
      )
      await steps.press(header)
    },

    nodeShown: (id, tree = '[data-testid=student-tree]') =>
      d().executeScript((c, nodeId) => document.querySelector(`${c} [data-node-id="${nodeId}"]`)?.offsetParent != null, tree, id),

    // Unfolds the path to a node where it is folded, then selects the node.
    async selectSkill(path, tree = '[data-testid=student-tree]') {
      for (let i = 0; i < path.length - 1; i++) {
        if (!(await steps.nodeShown(path[i + 1], tree))) await steps.clickNode(path[i], tree)
      }
      await steps.clickNode(path.at(-1), tree)
    },

    // The first skill of the pupil's tree with its domain and main skill ids.
    async firstSkillPath(studentId) {
      const rows = await ui.sql('SELECT id, parent, depth, title FROM student_skill WHERE student = $1 ORDER BY position', [studentId])
      const skill = rows.find((r) => r.depth === 2)
      const main = rows.find((r) => r.id === skill.parent)
      return { path: [main.parent, main.id, skill.id], title: skill.title, rows }
    },

    async chooseOption(selectCss, label) {
      await steps.press(await app.waitForVisible(selectCss))
      await steps.press(await ui.findByText('.q-menu .q-item', label))
      await app.waitUntil(async () => (await ui.count('.q-menu')) === 0, 5000, 'the menu closed')
    },

    // "Imprimer" on the pupil page, then into the print window once its
    // booklet is laid out; gives both window handles.
    async openPrintWindow() {
      const main = await d().getWindowHandle()
      await steps.pageButton('Imprimer')
      const print = await app.waitUntil(async () => (await d().getAllWindowHandles()).find((h) => h !== main), 15000, 'the print window')
      await d().switchTo().window(print)
      await app.waitForElement('.print-app[data-ready=true]', 20000)
      return { main, print }
    },

    async result(studentId, skillId) {
      const rows = await ui.sql('SELECT data FROM student_skill WHERE student = $1 AND id = $2', [studentId, skillId])
      return rows.length ? JSON.parse(rows[0].data) : null
    },

    Key,
  }
  return steps
}
