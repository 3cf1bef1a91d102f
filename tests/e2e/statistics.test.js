// The class and pupil statistics in the real window: each panel opens on its
// button, draws what the pupils validated, follows the page to another
// classroom or pupil, and is gone once closed.
import { afterEach, describe, expect, test } from 'vitest'
import { closeApp, launch } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'
import { statisticsSteps } from './statistics-steps.js'

const months = ['Septembre', 'Octobre', 'Novembre', 'Décembre', 'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin', 'Juillet', 'Août']
const classChart = 'ClassroomDomainsProgressByMonth'

let app
afterEach(() => closeApp(app))

async function start() {
  app = await launch()
  const ui = studentSteps(app)
  const fixture = await ui.classroomWithPupils()
  const byName = Object.fromEntries(fixture.pupils.map((p) => [p.name, p.id]))
  return { ui, stats: statisticsSteps(app), byName, ...fixture }
}

// A result validated in `month`, written to the program's database as the
// result card writes it; the panels read the database when they open.
async function validate(ui, studentId, skillId, month) {
  const result = JSON.stringify({ skillId, comment: '', obtainingMonth: month, valid: true, picture: '' })
  await app.invoke('plugin:sql|execute', {
    db: ui.databaseKey(),
    query: 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
    values: [result, studentId, skillId],
  })
}

// The pupil's tree: each skill with its domain's title.
async function skillsByDomain(ui, studentId) {
  const rows = await ui.sql('SELECT id, parent, depth, title FROM student_skill WHERE student = $1 ORDER BY position', [studentId])
  const byId = new Map(rows.map((r) => [r.id, r]))
  const domains = new Map()
  for (const skill of rows.filter((r) => r.depth === 2)) {
    const domain = byId.get(byId.get(skill.parent).parent).title
    if (!domains.has(domain)) domains.set(domain, [])
    domains.get(domain).push(skill)
  }
  return domains
}

const counts = (entries) => months.map((month) => entries[month] ?? 0)
const bytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))

describe('statistics', () => {
  test('"Statistiques de la classe" draws the validated skills by month and follows the classroom', async () => {
    const { ui, stats, byName, classroomId } = await start()
    const domains = await skillsByDomain(ui, byName.Alice)
    const [first, second] = domains.get('FRANÇAIS')
    await validate(ui, byName.Alice, first.id, 'Octobre')
    await validate(ui, byName.Bruno, first.id, 'Octobre')
    await validate(ui, byName.Chloé, first.id, 'Mars')

    expect(await stats.views(classChart)).toEqual([])
    await ui.pageButton('Statistiques de la classe')
    const shown = await stats.waitForView(classChart, (v) => v.chart.datasets.length > 0, 'the classroom drawn')
    expect(shown.chart).toEqual({
      labels: months,
      datasets: [{ label: 'FRANÇAIS', backgroundColor: '#A8D0E6', data: counts({ Octobre: 2, Mars: 1 }) }],
    })
    expect(shown.canvas.inPage).toBe(true)
    // The bars stand in the domain's colour once the chart has grown them: more
    // of it than twice the legend's box (40 by 12 pixels) alone.
    await stats.waitForView(classChart, (v) => (v.canvas.colours['#A8D0E6'] ?? 0) > 1000, 'the bars painted')

    // Closed, the card and its chart are gone; opened again, it reads the
    // database as it is now.
    await ui.pageButton('Statistiques de la classe')
    await app.waitUntil(async () => (await ui.count('[data-testid=classroom-stats]')) === 0, 5000, 'the card closed')
    expect(await stats.views(classChart)).toEqual([])
    expect(await ui.count('canvas')).toBe(0)
    await validate(ui, byName.Chloé, second.id, 'Mai')
    await ui.pageButton('Statistiques de la classe')
    await stats.waitForView(
      classChart,
      (v) => JSON.stringify(v.chart.datasets[0]?.data) === JSON.stringify(counts({ Octobre: 2, Mars: 1, Mai: 1 })),
      'the new result counted',
    )

    // Another classroom, without pupils: the open chart follows the page there
    // and back.
    await ui.menu('Ajouter une classe')
    const other = await ui.createClassroom({ name: 'Moyenne Section B', model: 'Moyenne Section' })
    const empty = await stats.waitForView(classChart, (v) => v.chart.datasets.length === 0, 'the other classroom drawn')
    expect(empty.chart.labels).toEqual(months)
    expect(empty.data.datasets).toEqual([])
    expect(other).not.toBe(classroomId)
    await ui.click('.q-header .q-tab', 'Petite Section A')
    await app.waitUntil(async () => (await app.path()) === '/' + classroomId, 15000, 'back to the first classroom')
    await stats.waitForView(classChart, (v) => v.chart.datasets[0]?.label === 'FRANÇAIS', 'the first classroom again')
  })

  test('"Statistiques de l\'élève" shows the radar beside the timeline and follows the pupil', async () => {
    const { ui, stats, byName } = await start()
    const domains = await skillsByDomain(ui, byName.Alice)
    const french = domains.get('FRANÇAIS')
    const [otherDomain, otherSkills] = [...domains].find(([title]) => title !== 'FRANÇAIS')
    await validate(ui, byName.Alice, french[0].id, 'Janvier')
    await validate(ui, byName.Alice, french[1].id, 'Septembre')
    await validate(ui, byName.Alice, otherSkills[0].id, 'Janvier')
    // Bruno validated one skill of FRANÇAIS only, without a month.
    await validate(ui, byName.Bruno, french[2].id, '')

    await ui.openPupil('Alice')
    expect(await stats.views('StudentSkillsRadar')).toEqual([])
    await ui.pageButton("Statistiques de l'élève")
    const radar = await stats.waitForView('StudentSkillsRadar', (v) => v.chart.datasets.length === 1, 'the radar of Alice')
    const titles = [...domains.keys()].sort(bytes)
    const percentage = (n, of) => Math.round((n * 10000) / of) / 100
    // A domain with nothing validated is drawn at 0, so the outline is whole.
    const expected = titles.map((t) =>
      t === 'FRANÇAIS' ? percentage(2, french.length) : t === otherDomain ? percentage(1, otherSkills.length) : 0,
    )
    expect(radar.chart.labels.map((lines) => lines.join(' '))).toEqual(titles)
    expect(radar.chart.datasets).toEqual([{ label: '', backgroundColor: 'rgba(51,255,55,0.2)', data: expected }])
    expect(radar.canvas.painted).toBeGreaterThan(0)

    const timeline = await stats.waitForView('StudentTimeline', (v) => v.data.length === 2, 'the timeline of Alice')
    expect(timeline.data[0]).toEqual({ month: 'Septembre', skills: [french[1].title] })
    expect(timeline.data[1].month).toBe('Janvier')
    expect([...timeline.data[1].skills].sort()).toEqual([french[0].title, otherSkills[0].title].sort())
    const layout = await app.driver.executeScript(() => {
      const canvas = document.querySelector('[data-testid=student-stats-card] canvas').getBoundingClientRect()
      const list = document.querySelector('[data-testid=student-stats-timeline]').getBoundingClientRect()
      const entries = [...document.querySelectorAll('[data-testid=student-stats-timeline] .q-timeline__title')]
      return { besides: list.left >= canvas.right - 1, entries: entries.map((e) => e.textContent.trim()) }
    })
    expect(layout).toEqual({ besides: true, entries: ['Septembre', 'Janvier'] })

    // Another pupil: both views follow; the month-less result counts in the
    // radar only.
    await ui.openPupil('Bruno')
    const brunoRadar = await stats.waitForView(
      'StudentSkillsRadar',
      (v) => v.chart.datasets[0]?.data.filter((p) => p > 0).length === 1,
      'the radar of Bruno',
    )
    expect(brunoRadar.chart.datasets[0].data).toEqual(titles.map((t) => (t === 'FRANÇAIS' ? percentage(1, french.length) : 0)))
    await stats.waitForView('StudentTimeline', (v) => v.data.length === 0, 'the empty timeline of Bruno')
    expect(await ui.count('[data-testid=student-stats-timeline] .q-timeline__entry')).toBe(0)

    // Hidden, both views and the radar's chart are gone.
    await ui.pageButton("Statistiques de l'élève")
    await app.waitUntil(async () => (await ui.count('[data-testid=student-stats-card]')) === 0, 5000, 'the card hidden')
    expect(await stats.views('StudentSkillsRadar')).toEqual([])
    expect(await stats.views('StudentTimeline')).toEqual([])
    expect(await ui.count('canvas')).toBe(0)
  })
})
