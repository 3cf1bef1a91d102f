// The queries of the statistics charts and the folds that turn their rows into
// what the charts draw. The charts run these statements themselves on the raw
// connection of SchoolDatabase; nothing here is a data-access method.
//
// Titles and months become keys of Maps, not of plain objects: a plain object
// would put a title such as "2025" before the others and would not keep a NULL
// month apart from the text "null".
import { AppError, causeText } from './app-error.js'
import { schoolMonths } from './skill-tree-model.js'
import { progressByDomainByMonthQuery, studentSkillsByMonthQuery, studentSkillsDataQuery } from './schema.js'

// The SQL plug-in answers a list; a single row object counts as a list of one.
function asRows(answer) {
  if (Array.isArray(answer)) return answer
  return answer === null || answer === undefined ? [] : [answer]
}

async function selectFor(database, query, id, operation) {
  try {
    return asRows(await database.getConnector().select(query, [id]))
  } catch (cause) {
    throw new AppError('Problème SQL : ' + operation + ' - ' + causeText(cause))
  }
}

// Map from domain title (in the order the titles first come) to
// { progress: Map month -> count, color: the colour of the title's first row }.
export async function getProgressByDomainByMonth(database, classroomId) {
  const rows = await selectFor(database, progressByDomainByMonthQuery, classroomId, 'getProgressByDomainByMonth')
  const domains = new Map()
  for (const row of rows) {
    if (!domains.has(row.title)) domains.set(row.title, { progress: new Map(), color: row.color })
    domains.get(row.title).progress.set(row.month, row.count)
  }
  return domains
}

// The stacked bar chart's data: the twelve school months, one dataset per
// domain. A month that is not one of the twelve (empty, or NULL) is not drawn.
export function progressChartData(domains) {
  const datasets = []
  for (const [title, { progress, color }] of domains) {
    const data = schoolMonths.map(() => 0)
    for (const [month, count] of progress) {
      const index = schoolMonths.indexOf(month)
      if (index >= 0) data[index] = count
    }
    datasets.push({ label: title, backgroundColor: color, data })
  }
  return { labels: [...schoolMonths], datasets }
}

// Map from domain title to its percentage of validated skills (null where
// nothing of the domain is validated), in the order of the rows.
export async function getStudentSkillsData(database, studentId) {
  const rows = await selectFor(database, studentSkillsDataQuery, studentId, 'getStudentSkillsData')
  const domains = new Map()
  for (const row of rows) domains.set(row.title, row.percentage)
  return domains
}

const charCount = (text) => [...text].length

// Wraps each title into lines for a radar axis: words are added to the last
// line while its length plus the word's stays below 25 characters. The first
// line carries a leading space while it is built, and that space counts.
export function splitLabelLines(titles) {
  return titles.map((title) => {
    const lines = ['']
    for (const word of title.split(' ')) {
      const last = lines.length - 1
      if (charCount(lines[last]) + charCount(word) < 25) lines[last] += ' ' + word
      else lines.push(word)
    }
    return lines.map((line) => line.replace(/^ +| +$/g, ''))
  })
}

// A domain with nothing validated has a NULL percentage; it is drawn at 0, the
// pupil's true figure, so the outline stays closed around every axis.
export function radarChartData(domains) {
  return {
    labels: splitLabelLines([...domains.keys()]),
    datasets: [
      {
        label: '',
        backgroundColor: 'rgba(51,255,55,0.2)',
        borderColor: 'rgba(251,155,55,1)',
        data: [...domains.values()].map((percentage) => percentage ?? 0),
      },
    ],
  }
}

// Map from month to the titles validated in it, in the order of the rows;
// rows without a month or a title are left out.
export async function getStudentSkillsByMonth(database, studentId) {
  const rows = await selectFor(database, studentSkillsByMonthQuery, studentId, 'getStudentSkillsByMonth')
  const months = new Map()
  for (const row of rows) {
    if (row === null || row === undefined) continue
    if (row.month === '' || row.month === null || row.month === undefined) continue
    if (row.title === '' || row.title === null || row.title === undefined) continue
    if (!months.has(row.month)) months.set(row.month, [])
    months.get(row.month).push(row.title)
  }
  return months
}

// The timeline's entries in school-year order; the sort is stable and a month
// that is not one of the twelve names comes first.
export function timelineEntries(months) {
  return [...months.keys()]
    .sort((a, b) => schoolMonths.indexOf(a) - schoolMonths.indexOf(b))
    .map((month) => ({ month, skills: months.get(month) }))
}
