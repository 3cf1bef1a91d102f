import path from 'node:path'
import { beforeAll, describe, expect, it } from 'vitest'
import Database from '../../../ui/shell/sql.js'
import { AppError } from '../../../ui/data/app-error.js'
import {
  getProgressByDomainByMonth,
  getStudentSkillsByMonth,
  getStudentSkillsData,
  progressChartData,
  radarChartData,
  splitLabelLines,
  timelineEntries,
} from '../../../ui/data/statistics.js'
import { progressByDomainByMonthQuery } from '../../../ui/data/schema.js'
import { schoolMonths } from '../../../ui/data/skill-tree-model.js'
import { notifiedErrors, openFreshDatabase, smallModel, startRecording, tempFolder } from './data-test-kit.js'

let db

// Validates a skill of one pupil, found by its title, in `month`.
async function validate(pupil, title, month) {
  const skill = (await db.getAllStudentSkills(pupil)).find((node) => node.title === title)
  const result = { skillId: skill.id, comment: '', obtainingMonth: month, valid: true, picture: '' }
  expect(await db.updateStudentSkillOptions(pupil, skill.id, result)).toBe(true)
  return skill.id
}

const zeros = () => schoolMonths.map(() => 0)

beforeAll(async () => {
  db = await openFreshDatabase()
})

describe('the class chart', () => {
  let classroom
  let pupils

  beforeAll(async () => {
    classroom = await db.createClassroom('Moyenne Section', 2025, smallModel)
    pupils = []
    for (const name of ['Alice', 'Bruno', 'Chloé']) pupils.push(await db.createStudent(classroom, name))
    const [alice, bruno, chloe] = pupils
    await validate(alice, 'Nommer', 'Octobre')
    await validate(bruno, 'Nommer', 'Octobre')
    await validate(chloe, 'Nommer', 'Mars')
    // Validated, but no month was chosen.
    await validate(alice, 'Prénom', '')
    // A skill of Bruno's tree alone, under a main skill of the classroom tree.
    const oral = (await db.getAllStudentSkills(bruno)).find((node) => node.title === 'Oral')
    await db.addSkillToStudent(bruno, oral.id, 'Décrire une image')
    await validate(bruno, 'Décrire une image', 'Mars')
    // Recorded with a month but not validated: never counted.
    const skill = (await db.getAllStudentSkills(chloe)).find((node) => node.title === 'Jusqu’à 3')
    await db.updateStudentSkillOptions(chloe, skill.id, { ...skill, obtainingMonth: 'Mars', valid: false })
  })

  it('counts per domain and month, pupils merged, a month-less result counted but not drawn', async () => {
    const rows = await db.getConnector().select(progressByDomainByMonthQuery, [classroom])
    expect(rows).toEqual([
      { title: 'LANGAGE', color: '#A8D0E6', month: '', count: 1 },
      { title: 'LANGAGE', color: '#A8D0E6', month: 'Mars', count: 2 },
      { title: 'LANGAGE', color: '#A8D0E6', month: 'Octobre', count: 2 },
    ])

    const chart = progressChartData(await getProgressByDomainByMonth(db, classroom))
    expect(chart.labels).toEqual(schoolMonths)
    // NOMBRES has nothing validated: no dataset, hence no legend entry.
    const data = zeros()
    data[1] = 2
    data[6] = 2
    expect(chart.datasets).toEqual([{ label: 'LANGAGE', backgroundColor: '#A8D0E6', data }])
  })

  it('draws the twelve months and nothing else for a classroom without pupils', async () => {
    const empty = await db.createClassroom('Vide', 2025, smallModel)
    expect(progressChartData(await getProgressByDomainByMonth(db, empty))).toEqual({
      labels: schoolMonths,
      datasets: [],
    })
  })

  it('keeps the titles in the order of the rows, whatever they look like', () => {
    const domains = new Map([
      ['ZOO', { progress: new Map([['Août', 4]]), color: '#000001' }],
      [
        '2025',
        {
          progress: new Map([
            [null, 3],
            ['Septembre', 1],
          ]),
          color: '#000002',
        },
      ],
    ])
    const { datasets } = progressChartData(domains)
    expect(datasets.map((d) => d.label)).toEqual(['ZOO', '2025'])
    expect(datasets[0].data.at(-1)).toBe(4)
    expect(datasets[1].data).toEqual([1, ...zeros().slice(1)])
  })
})

// Five domains: ARTS (3 skills over two main skills), ÉCRIT (3), NOMBRES (3),
// ORAL (2) and VIDE (a main skill without skills).
const pupilModel = {
  title: 'Statistiques',
  skills: [
    [
      'ARTS',
      [
        ['Dessin', ['Tracer', 'Colorier']],
        ['Musique', ['Chanter']],
      ],
    ],
    ['ÉCRIT', [['Lettres', ['Reconnaître', 'Copier', 'Écrire']]]],
    ['NOMBRES', [['Compter', ['Jusqu’à 3', 'Jusqu’à 5', 'Jusqu’à 10']]]],
    ['ORAL', [['Parler', ['Nommer', 'Raconter']]]],
    ['VIDE', [['Rien', []]]],
  ].map(([title, mains]) => ({
    title,
    color: '#123456',
    icon: 'fa-solid fa-star',
    skills: mains.map(([main, skills]) => ({ title: main, skills: skills.map((skill) => ({ title: skill })) })),
  })),
}

describe('the pupil radar and timeline', () => {
  let classroom

  beforeAll(async () => {
    classroom = await db.createClassroom('Grande Section', 2025, pupilModel)
  })

  it('gives each domain with skills its rounded percentage, null where nothing is validated, drawn at 0', async () => {
    const pupil = await db.createStudent(classroom, 'Alice')
    await validate(pupil, 'Chanter', 'Mars')
    await validate(pupil, 'Reconnaître', 'Octobre')
    await validate(pupil, 'Copier', '')
    for (const title of ['Jusqu’à 3', 'Jusqu’à 5', 'Jusqu’à 10']) await validate(pupil, title, 'Mai')

    const domains = await getStudentSkillsData(db, pupil)
    // Titles come in byte order: "É" is above every plain capital.
    expect([...domains]).toEqual([
      ['ARTS', 33.33],
      ['NOMBRES', 100],
      ['ORAL', null],
      ['ÉCRIT', 66.67],
    ])
    expect(radarChartData(domains)).toEqual({
      labels: [['ARTS'], ['NOMBRES'], ['ORAL'], ['ÉCRIT']],
      datasets: [
        {
          label: '',
          backgroundColor: 'rgba(51,255,55,0.2)',
          borderColor: 'rgba(251,155,55,1)',
          data: [33.33, 100, 0, 66.67],
        },
      ],
    })
    // "Copier" has no month: it counts above, but the timeline leaves it out.
    expect(timelineEntries(await getStudentSkillsByMonth(db, pupil))).toEqual([
      { month: 'Octobre', skills: ['Reconnaître'] },
      { month: 'Mars', skills: ['Chanter'] },
      { month: 'Mai', skills: expect.arrayContaining(['Jusqu’à 3', 'Jusqu’à 5', 'Jusqu’à 10']) },
    ])
  })

  it('orders the timeline by school year, a month outside the twelve first', async () => {
    const pupil = await db.createStudent(classroom, 'Bruno')
    await validate(pupil, 'Tracer', 'Janvier')
    await validate(pupil, 'Chanter', 'Septembre')
    await validate(pupil, 'Nommer', 'Janvier')
    await validate(pupil, 'Copier', 'Brumaire')

    const entries = timelineEntries(await getStudentSkillsByMonth(db, pupil))
    expect(entries.map((entry) => entry.month)).toEqual(['Brumaire', 'Septembre', 'Janvier'])
    expect(entries[1].skills).toEqual(['Chanter'])
    expect([...entries[2].skills].sort()).toEqual(['Nommer', 'Tracer'])
  })

  it('shows an axis per domain, every point at 0, for a pupil with nothing validated', async () => {
    const pupil = await db.createStudent(classroom, 'Chloé')
    const domains = await getStudentSkillsData(db, pupil)
    expect([...domains.values()]).toEqual([null, null, null, null])
    const chart = radarChartData(domains)
    expect(chart.labels).toEqual([['ARTS'], ['NOMBRES'], ['ORAL'], ['ÉCRIT']])
    expect(chart.datasets[0].data).toEqual([0, 0, 0, 0])
    expect(timelineEntries(await getStudentSkillsByMonth(db, pupil))).toEqual([])
  })
})

describe('splitLabelLines', () => {
  it.each([
    ['VIVRE ENSEMBLE / AUTONOMIE', ['VIVRE ENSEMBLE /', 'AUTONOMIE']],
    ['COMPÉTENCES PSYCHOSOCIALES', ['COMPÉTENCES', 'PSYCHOSOCIALES']],
    ['EXPLORER LE MONDE', ['EXPLORER LE MONDE']],
    // 24 characters: the leading space of the first line makes 12 + 12.
    ['ABCDEFGHIJK ABCDEFGHIJKL', ['ABCDEFGHIJK ABCDEFGHIJKL']],
    ['ABCDEFGHIJK ABCDEFGHIJKLM', ['ABCDEFGHIJK', 'ABCDEFGHIJKLM']],
    // Characters are counted, not the bytes or code units that encode them.
    ['ÉÉÉÉÉÉÉÉÉÉÉ ÉÉÉÉÉÉÉÉÉÉÉÉ', ['ÉÉÉÉÉÉÉÉÉÉÉ ÉÉÉÉÉÉÉÉÉÉÉÉ']],
    ['🎨🎨🎨🎨🎨🎨🎨🎨🎨🎨🎨 ABCDEFGHIJKL', ['🎨🎨🎨🎨🎨🎨🎨🎨🎨🎨🎨 ABCDEFGHIJKL']],
    ['UN DEUX TROIS QUATRE CINQ SIX SEPT HUIT', ['UN DEUX TROIS QUATRE', 'CINQ SIX SEPT HUIT']],
  ])('%s', (title, lines) => {
    expect(splitLabelLines([title])).toEqual([lines])
  })
})

describe('a failed statement', () => {
  it('rejects with an AppError naming the operation and the plug-in text', async () => {
    // A connection key the SQL plug-in never loaded: every select is refused.
    const unloaded = new Database('sqlite:' + path.join(tempFolder(), 'never-loaded.sqlite'))
    const broken = { getConnector: () => unloaded }
    startRecording()
    for (const [operation, run] of [
      ['getProgressByDomainByMonth', getProgressByDomainByMonth],
      ['getStudentSkillsData', getStudentSkillsData],
      ['getStudentSkillsByMonth', getStudentSkillsByMonth],
    ]) {
      const error = await run(broken, 'x').catch((e) => e)
      expect(error).toBeInstanceOf(AppError)
      expect(error.message).toMatch(new RegExp(`^Problème SQL : ${operation} - \\S`))
    }
    expect(await notifiedErrors()).toHaveLength(3)
  })
})
