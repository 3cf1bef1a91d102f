// The cost of a paste into the pupil's "Bilan", in the real window: a table of
// N rows with its formatting, as a spreadsheet or a web page puts it on the
// clipboard, pasted through the editor's own paste handler, then the page
// idle again and the text stored. Anchor: a paste of one paragraph, in the
// same run, alternating. Run: node bench/paste/run.mjs [rounds]
import { launch, closeApp } from '../../tests/e2e/classroom-steps.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'

const rounds = Number(process.argv[2] ?? 5)
const table = (rows) =>
  '<meta charset="utf-8"><table style="border-collapse:collapse"><tbody>' +
  Array.from(
    { length: rows },
    (_, i) =>
      `<tr><td style="color:#333;font-weight:bold">Élève ${i}</td><td style="background-color:#eee">Très bien</td><td>${i % 12}</td></tr>`,
  ).join('') +
  '</tbody></table>'
const cases = [
  ['one paragraph', '<p style="color:red">Très bien à l’oral.</p>'],
  ['table of 500 rows', table(500)],
  ['table of 5,000 rows', table(5000)],
]

const app = await launch()
try {
  const ui = studentSteps(app)
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  await ui.openPupil('Alice')
  const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
  const times = Object.fromEntries(cases.map(([name]) => [name, []]))
  for (let r = 0; r < rounds; r++) {
    for (const [name, html] of cases) {
      const ms = await app.run(
        `const [e, html] = args
         e.innerHTML = ''
         e.focus()
         const dt = new DataTransfer()
         dt.setData('text/html', html)
         const start = performance.now()
         e.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
         const handled = performance.now() - start
         await new Promise((r) => setTimeout(r, 0))
         await window.__VELMORA_INTERNALS__.settled()
         return [handled, performance.now() - start, e.innerHTML.length]`,
        editor,
        html,
      )
      times[name].push(ms)
    }
  }
  for (const [name, list] of Object.entries(times)) {
    const h = list.map((x) => x[0]).sort((a, b) => a - b)
    const t = list.map((x) => x[1]).sort((a, b) => a - b)
    const f = (a) => `${a[0].toFixed(0)} / ${a[a.length >> 1].toFixed(0)} / ${a.at(-1).toFixed(0)}`
    console.log(`${name}: handler ms ${f(h)}; stored ms ${f(t)}; ${list[0][2]} characters of HTML kept`)
  }
  console.log(`pupil ${pupils[0].id}`)
} finally {
  await closeApp(app)
}
