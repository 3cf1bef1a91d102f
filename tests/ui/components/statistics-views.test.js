// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import ClassroomDomainsProgressByMonth from '../../../ui/components/ClassroomDomainsProgressByMonth.vue'
import StudentSkillsRadar from '../../../ui/components/StudentSkillsRadar.vue'
import StudentTimeline from '../../../ui/components/StudentTimeline.vue'
import { openFreshDatabase, smallModel, waitFor } from '../data/data-test-kit.js'

// This page has no canvas to draw on, so the chart library's two components
// stand aside here; the charts themselves are drawn in the real window's
// scenarios (tests/e2e/statistics.test.js).
vi.mock('vue-chartjs', () => {
  const standIn = { props: ['data', 'options'], render: () => null }
  return { Bar: standIn, Radar: standIn }
})

// Two classrooms with one pupil each on a real database; each pupil has
// validated one skill of a domain and a month of its own, so every view tells
// them apart.
let db
const classrooms = []
const pupils = []

beforeAll(async () => {
  db = await openFreshDatabase()
  for (const [name, title, month] of [
    ['Alice', 'Nommer', 'Octobre'],
    ['Bruno', 'Jusqu’à 3', 'Avril'],
  ]) {
    const classroom = await db.createClassroom('Classe de ' + name, 2025, smallModel)
    const pupil = await db.createStudent(classroom, name)
    const skill = (await db.getAllStudentSkills(pupil)).find((node) => node.title === title)
    await db.updateStudentSkillOptions(pupil, skill.id, { ...skill, obtainingMonth: month, valid: true })
    classrooms.push(classroom)
    pupils.push(pupil)
  }
})

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const mountView = (component, props) => {
  wrapper = mount(component, { props, attachTo: document.body, global: { plugins: [Quasar] } })
  return wrapper
}

// What each view shows of its one validated skill, and what it must end
// showing for Bruno.
const views = [
  {
    name: 'the class chart',
    component: ClassroomDomainsProgressByMonth,
    prop: 'classroomId',
    ids: () => classrooms,
    shown: ({ progressByDomainByMonthData: { labels, datasets } }) =>
      datasets.map((dataset) => `${dataset.label} ${labels[dataset.data.indexOf(1)]}`).join() || null,
    second: 'NOMBRES Avril',
  },
  {
    name: 'the pupil radar',
    component: StudentSkillsRadar,
    prop: 'studentId',
    ids: () => pupils,
    shown: ({ studentSkillRadarData: { labels, datasets } }) => labels.filter((label, i) => datasets[0].data[i] > 0).join() || null,
    second: 'NOMBRES',
  },
  {
    name: 'the pupil timeline',
    component: StudentTimeline,
    prop: 'studentId',
    ids: () => pupils,
    shown: ({ timelineData }) => timelineData.map((entry) => `${entry.month} ${entry.skills}`).join() || null,
    second: 'Avril Jusqu’à 3',
  },
]

describe('an answer that comes after the classroom or pupil has changed', () => {
  it.each(views)('is dropped by $name', async ({ component, prop, ids, shown, second: expected }) => {
    const [first, second] = ids()
    // The first view's answer is held back until the second one has been drawn.
    const connector = db.getConnector()
    const select = connector.select
    let release
    const held = new Promise((resolve) => (release = resolve))
    let heldBack = false
    let heldCall
    connector.select = (query, values) => {
      const call = (async () => {
        const rows = await select.call(connector, query, values)
        if (values[0] === first) {
          heldBack = true
          await held
        }
        return rows
      })()
      if (values[0] === first) heldCall = call
      return call
    }
    try {
      const view = mountView(component, { [prop]: first })
      await waitFor(() => heldBack)
      await view.setProps({ [prop]: second })
      await waitFor(() => shown(view.vm) !== null)
      expect(shown(view.vm)).toBe(expected)
      release()
      // Once the held query has returned, the rest of that load is promise
      // reactions only: one macrotask later they have all run.
      await heldCall
      await new Promise((resolve) => setTimeout(resolve, 0))
      expect(shown(view.vm)).toBe(expected)
    } finally {
      connector.select = select
    }
  })
})

describe('the pupil radar', () => {
  it('draws a domain with nothing validated at 0, not as a gap', async () => {
    // Alice has one of the three LANGAGE skills and none of NOMBRES.
    const view = mountView(StudentSkillsRadar, { studentId: pupils[0] })
    await waitFor(() => view.vm.studentSkillRadarData.labels.length > 0)
    const { labels, datasets } = view.vm.studentSkillRadarData
    expect(labels).toEqual([['LANGAGE'], ['NOMBRES']])
    expect(datasets[0].data).toEqual([33.33, 0])
  })
})
