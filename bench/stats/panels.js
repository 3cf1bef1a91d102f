// Opening the two statistics panels in the real window, from the click on the
// button to the first frame painted with the loaded data, on the benchmark
// classroom (fixture.js). The time is taken inside the page (performance.now()
// around the click and the animation frames), so WebDriver's own round trips
// do not count. Each panel is opened and closed `runs` times after 2 warm-up
// openings; every opening creates the chart anew and runs its statements. The
// class panel alternates with the classroom page's skills editor, an anchor
// that also reads the database and draws when it opens.
//
// With --classrooms N the data folder holds N - 1 copies of that classroom
// besides it (made as folder.js makes them), so the panels are timed on a
// whole data folder; the page opens the first classroom, the original.
//
//   node bench/stats/panels.js [--runs N] [--classrooms N] [--pupils N]
//   (default 15 runs, 1 classroom of 28 pupils; starts its own Xvfb without DISPLAY)
import fs from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { setup as startDisplay, teardown as stopDisplay } from '../../tests/e2e/lib/display.js'
import { makeFolders } from '../../tests/e2e/lib/app.js'
import { launch } from '../../tests/e2e/classroom-steps.js'
import { studentSteps } from '../../tests/e2e/student-steps.js'
import { statisticsSteps } from '../../tests/e2e/statistics-steps.js'
import { startHarness } from './harness-client.js'
import { buildClassroom, copyClassroom, format, pupilCount, summary } from './fixture.js'

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '15' },
    classrooms: { type: 'string', default: '1' },
    pupils: { type: 'string', default: String(pupilCount) },
  },
})
const runs = Number(options.runs)
const classrooms = Number(options.classrooms)

const folders = makeFolders()
let app
await startDisplay()
try {
  // The program's data folder at first start is its configuration folder:
  // the classroom is written there before the program opens it.
  fs.mkdirSync(folders.appConfig, { recursive: true })
  const harness = startHarness(path.join(folders.root, 'harness'))
  const { db, classroomId, pupils, skillCount, validated } = await buildClassroom(folders.appConfig, Number(options.pupils))
  await copyClassroom(db.getConnector(), classroomId, classrooms - 1)
  await db.getConnector().close()
  await harness.stop()

  app = await launch({ folders })
  const ui = studentSteps(app)
  const stats = statisticsSteps(app)
  await app.waitUntil(async () => (await ui.sideMenu()).length === pupils.length, 30000, 'the classroom and its pupils')

  // Opens and closes each contender in turn, round after round, so that they
  // share the machine's ups and downs.
  async function measure(contenders) {
    for (const { buttonCss } of contenders) await app.waitForVisible(buttonCss)
    const times = contenders.map(() => [])
    for (let round = -2; round < runs; round++) {
      for (const [index, { buttonCss, cardCss, names, ready, alsoCss }] of contenders.entries()) {
        const ms = await stats.timeOpening(buttonCss, names, ready, alsoCss)
        if (round >= 0) times[index].push(ms)
        await app.run('document.querySelector(args[0]).click()', buttonCss)
        await app.waitUntil(async () => (await ui.count(cardCss)) === 0, 5000, 'the panel closed')
      }
    }
    return times.map(summary)
  }

  // The anchor: the skills editor of the same page, which also reads the
  // database (the classroom's tree) when it opens and draws a tree.
  const [classPanel, editorPanel] = await measure([
    {
      buttonCss: '[data-testid=classroom-stats-toggle]',
      cardCss: '[data-testid=classroom-stats]',
      names: ['ClassroomDomainsProgressByMonth'],
      ready: '(chart) => chart.data.datasets.length > 0',
    },
    {
      buttonCss: '[data-testid=skills-editor-toggle]',
      cardCss: '[data-testid=skills-editor]',
      names: [],
      ready: '() => true',
      alsoCss: '[data-testid=skills-editor-tree] .q-tree__node',
    },
  ])
  await ui.openPupil('Élève 01')
  const [pupilPanel] = await measure([
    {
      buttonCss: '[data-testid=student-stats]',
      cardCss: '[data-testid=student-stats-card]',
      names: ['StudentSkillsRadar'],
      ready: '(chart) => chart.data.datasets.length === 1 && chart.data.labels.length > 0',
      alsoCss: '[data-testid=student-stats-timeline] .q-timeline__entry',
    },
  ])

  console.log(`classroom: "Grande Section" tree, ${pupils.length} pupils, ${skillCount} skills each, ${validated} results validated`)
  if (classrooms > 1) console.log(`data folder: that classroom and ${classrooms - 1} copies of it`)
  console.log(`runs: ${runs} openings of each panel after 2 warm-up openings, in the real window (WebKitGTK under X)`)
  console.log('')
  console.log('panel (click to first frame with the data)        min ms   median ms    max ms')
  console.log(
    `Statistiques de la classe (stacked bars)        ${format(classPanel.min)}    ${format(classPanel.median)}  ${format(classPanel.max)}`,
  )
  console.log(
    `Statistiques de l'élève (radar and timeline)    ${format(pupilPanel.min)}    ${format(pupilPanel.median)}  ${format(pupilPanel.max)}`,
  )
  console.log(
    `anchor: skills editor of the classroom page     ${format(editorPanel.min)}    ${format(editorPanel.median)}  ${format(editorPanel.max)}`,
  )
  console.log(`class panel median / anchor median: ${(classPanel.median / editorPanel.median).toFixed(2)}`)
  console.log('')
  console.log("target: each panel drawn under 150 ms (Chart.js's default animation then grows the bars for 1 s)")
} finally {
  await app?.quit()
  folders.remove()
  await stopDisplay()
}
