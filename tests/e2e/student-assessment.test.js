// The pupil's assessment ("Bilan") in the real window: its italics drawn with
// real italic faces, and formatting pasted from elsewhere through the real
// clipboard, kept where it cannot act.
import { afterEach, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'
import { mainWindow, xdotool } from './lib/xdotool.js'

let app
afterEach(async () => {
  await closeApp(app)
  app = undefined
})

const editorCss = '[data-testid=student-evaluation] .q-editor__content'

async function pupilPage() {
  app = await launch()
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

const storedEvaluation = async (ui, studentId) => (await ui.sql('SELECT evaluation FROM student WHERE id = $1', [studentId]))[0].evaluation

test('italic and bold italic in the Bilan are drawn with real italic faces, not upright', async () => {
  const { ui, alice } = await pupilPage()
  const text = 'Il a lu <i>Le Petit Prince</i> et <b><i>Max et les Maximonstres</i></b> cette année.'
  await setEvaluation(ui, alice.id, text)
  await ui.openPupil('Alice')
  await app.waitUntil(
    () => app.driver.executeScript((css) => document.querySelector(css)?.innerHTML ?? null, editorCss).then((html) => html === text),
    15000,
    'the assessment in the editor',
  )
  // The faces the editor's italics use are loaded, each with its weight.
  const faces = await app.waitUntil(
    () =>
      app.driver.executeScript(() => {
        const loaded = [...document.fonts]
          .filter((f) => f.family.replace(/["']/g, '') === 'Roboto' && f.style === 'italic' && f.status === 'loaded')
          .map((f) => f.weight)
        return loaded.includes('400') && loaded.includes('700') ? loaded.sort() : null
      }),
    15000,
    'the italic faces loaded',
  )
  expect(faces).toEqual(['400', '700'])
  // Each italic run is drawn with other glyphs than the same run set upright
  // beside it: a face that is only upright (or slanted from it) keeps the
  // upright advance widths.
  const widths = await app.driver.executeScript((css) => {
    const editor = document.querySelector(css)
    return [...editor.querySelectorAll('i')].map((run) => {
      const upright = document.createElement('span')
      upright.style.fontStyle = 'normal'
      upright.textContent = run.textContent
      run.after(upright)
      const sizes = {
        style: getComputedStyle(run).fontStyle,
        weight: getComputedStyle(run).fontWeight,
        italic: run.getBoundingClientRect().width,
        upright: upright.getBoundingClientRect().width,
      }
      upright.remove()
      return sizes
    })
  }, editorCss)
  expect(widths.map((w) => [w.style, w.weight])).toEqual([
    ['italic', '400'],
    ['italic', '700'],
  ])
  for (const run of widths) expect(Math.abs(run.italic - run.upright)).toBeGreaterThan(1)
})

// What a page copied by the teacher may hold: a table, links to a web page
// and to a mail address, and what must not come along.
const copied =
  '<p>Résultats du <a href="https://eduscol.education.fr/">site Éduscol</a> ' +
  '(<a href="mailto:maitresse@ecole.fr">écrire</a>, <a href="javascript:alert(1)">piège</a>, ' +
  '<a href="data:text/html,x">données</a>).</p>' +
  '<table onclick="alert(2)"><caption>Période 1</caption><thead><tr><th>Domaine</th><th>Acquis</th></tr></thead>' +
  '<tbody><tr><td colspan="2" onmouseover="alert(3)">Langage</td></tr><tr><td>Nombres</td><td><b>oui</b></td></tr></tbody></table>' +
  '<form action="http://127.0.0.1:59999/"><input value="champ"></form>' +
  '<span style="position: fixed; inset: 0; z-index: 9999">fin</span>'

test('a table and links pasted into the Bilan through the clipboard stay; handlers, scripts and forms do not', async () => {
  const { ui, alice } = await pupilPage()
  await ui.openPupil('Alice')
  const editor = await app.waitForVisible(editorCss)
  // The program's window gets the keyboard. X delivers the keys later than
  // xdotool returns, so the page says when it has felt what they do.
  xdotool('windowfocus', '--sync', mainWindow())
  const felt = (event) =>
    app.driver.executeScript((name) => {
      window.__felt = false
      document.addEventListener(name, () => (window.__felt = true), { capture: true, once: true })
    }, event)
  const waitFelt = (what) => app.waitUntil(() => app.driver.executeScript(() => window.__felt), 15000, what)
  // The teacher selects the text of a page and copies it with Ctrl+C: the web
  // view puts it on the X clipboard as HTML.
  await felt('copy')
  await app.driver.executeScript((html) => {
    const source = document.createElement('div')
    source.id = 'copied-page'
    source.innerHTML = html
    document.body.append(source)
    const range = document.createRange()
    range.selectNodeContents(source)
    getSelection().removeAllRanges()
    getSelection().addRange(range)
  }, copied)
  xdotool('key', '--clearmodifiers', 'ctrl+c')
  await waitFelt('the copy')
  // Then into the Bilan, and Ctrl+V. What the paste brought is noted for the
  // scenario, before the editor takes it.
  await app.driver.executeScript((el) => {
    document.getElementById('copied-page').remove()
    window.__pasted = null
    el.addEventListener('paste', (e) => (window.__pasted = e.clipboardData.getData('text/html')), { capture: true, once: true })
    el.focus()
    getSelection().selectAllChildren(el)
    getSelection().collapseToEnd()
  }, editor)
  xdotool('key', '--clearmodifiers', 'ctrl+v')
  const pasted = await app.waitUntil(() => app.driver.executeScript(() => window.__pasted), 15000, 'the paste')
  // The clipboard carried the table, the links and hostile parts (the web
  // view's copy already leaves out the handlers and the javascript: address).
  expect(pasted).toContain('<table')
  expect(pasted).toContain('href="data:')
  expect(pasted).toMatch(/<form[^>]*>\s*<input/)
  expect(pasted).toContain('position: fixed')

  const stored = await app.waitUntil(
    async () => {
      const html = await storedEvaluation(ui, alice.id)
      return html?.includes('Nombres') ? html : null
    },
    15000,
    'the pasted assessment stored',
  )
  const shown = await app.driver.executeScript((css) => document.querySelector(css).innerHTML, editorCss)
  expect(stored).toBe(shown)
  const kept = (html) =>
    app.driver.executeScript((text) => {
      const doc = new DOMParser().parseFromString(text, 'text/html')
      return {
        links: [...doc.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')]),
        cells: [...doc.querySelectorAll('table th, table td')].map((c) => [c.tagName, c.textContent, c.getAttribute('colspan')]),
        caption: doc.querySelector('table caption')?.textContent ?? null,
        handlers: [...doc.querySelectorAll('*')].flatMap((e) => e.getAttributeNames().filter((n) => n.startsWith('on'))),
        forms: doc.querySelectorAll('form, input, script, style, iframe').length,
        fixed: /position|z-index|inset/.test(text),
        text: doc.body.textContent.replace(/\s+/g, ' ').trim(),
      }
    }, html)
  const expected = {
    links: [
      ['site Éduscol', 'https://eduscol.education.fr/'],
      ['écrire', 'mailto:maitresse@ecole.fr'],
    ],
    cells: [
      ['TH', 'Domaine', null],
      ['TH', 'Acquis', null],
      ['TD', 'Langage', '2'],
      ['TD', 'Nombres', null],
      ['TD', 'oui', null],
    ],
    caption: 'Période 1',
    handlers: [],
    forms: 0,
    fixed: false,
  }
  expect(await kept(stored)).toMatchObject(expected)
  expect((await kept(stored)).text).toContain('piège')

  // The next key keeps the table and the links, and so does a new start of
  // the page.
  await app.driver.executeScript((el) => {
    el.focus()
    document.execCommand('insertText', false, ' Bravo.')
  }, editor)
  const retyped = await app.waitUntil(
    async () => {
      const html = await storedEvaluation(ui, alice.id)
      return html?.includes('Bravo.') ? html : null
    },
    15000,
    'the next key stored',
  )
  expect(await kept(retyped)).toMatchObject(expected)
  await app.driver.navigate().refresh()
  await ui.openPupil('Alice')
  await app.waitUntil(
    async () => (await app.driver.executeScript((css) => document.querySelector(css)?.innerHTML ?? null, editorCss)) === retyped,
    15000,
    'the same assessment after a new start of the page',
  )
})

// Which style toggles of the Bilan's toolbar (bold, italic, underline,
// strike-through) show as active, by their icon.
const activeToggles = () =>
  app.driver.executeScript(() =>
    [...document.querySelectorAll('[data-testid=student-evaluation] .q-editor__toolbar .q-btn')]
      .filter((button) => button.classList.contains('text-primary'))
      .map((button) => button.querySelector('.q-icon')?.textContent.trim())
      .filter((icon) => !icon.startsWith('format_align')),
  )

test('the toolbar follows the formatting at the caret: keys, Ctrl+B, a click, the arrows', async () => {
  const { ui, alice } = await pupilPage()
  await setEvaluation(ui, alice.id, 'Il <b>lit</b> seul')
  await ui.openPupil('Alice')
  const editor = await app.waitForVisible(editorCss)
  xdotool('windowfocus', '--sync', mainWindow())
  await app.waitUntil(() => app.driver.executeScript(() => document.hasFocus()), 15000, 'the window focused')
  const shows = async (wanted, what) => {
    let seen
    await app
      .waitUntil(async () => JSON.stringify((seen = await activeToggles())) === JSON.stringify(wanted), 15000, what)
      .catch((error) => {
        error.message += ` (shown: ${JSON.stringify(seen)})`
        throw error
      })
  }
  // The caret at the end, after the bold word: nothing is bold there.
  await app.driver.executeScript((e) => {
    e.focus()
    const range = document.createRange()
    range.selectNodeContents(e)
    range.collapse(false)
    getSelection().removeAllRanges()
    getSelection().addRange(range)
  }, editor)
  await shows([], 'no toggle active at the end')
  xdotool('key', '--clearmodifiers', 'ctrl+b')
  xdotool('type', ' et')
  await app.waitUntil(async () => /<b>(&nbsp;| )et<\/b>$/.test(await storedEvaluation(ui, alice.id)), 15000, 'the bold keys stored')
  await shows(['format_bold'], 'bold active after Ctrl+B and keys')
  xdotool('key', '--clearmodifiers', 'ctrl+b')
  await shows([], 'bold off after Ctrl+B again')
  xdotool('type', ' bien')
  await app.waitUntil(async () => /et<\/b>(&nbsp;| )bien$/.test(await storedEvaluation(ui, alice.id)), 15000, 'the plain keys stored')
  await shows([], 'no toggle active after plain keys')
  // A click into the bold word of the stored text, then the arrows out of it.
  const word = await app.driver.executeScript((e) => {
    const r = e.querySelector('b').getBoundingClientRect()
    return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) }
  }, editor)
  xdotool('mousemove', String(word.x), String(word.y), 'click', '1')
  await shows(['format_bold'], 'bold active with the caret in the bold word')
  xdotool('key', '--clearmodifiers', 'Home')
  await shows([], 'no toggle active at the start of the line')
})
