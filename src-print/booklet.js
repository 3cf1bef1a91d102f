// What the booklet shows, worked out from the print data alone: the months of
// the chosen period, the validated results that fall in it, the cover lines
// and the picture sources. Nothing here touches the page or the shell.
import { schoolMonths } from '../ui/data/skill-tree-model.js'
import { defaultSettings } from '../ui/data/default-settings.js'
import { DataFiles } from '../ui/data/data-files.js'

export { schoolMonths }

const monthIndex = (month) => schoolMonths.indexOf(month)

// The months from `start` to `end`, in school-year order (September first), so
// "Novembre" to "Février" runs across the new year. A month name that is not
// one of the twelve falls back to the default bound; an end before its start
// gives no month at all.
export function monthsInPeriod(start, end) {
  let from = monthIndex(start)
  let to = monthIndex(end)
  if (from < 0) from = monthIndex(defaultSettings.startPeriod)
  if (to < 0) to = monthIndex(defaultSettings.endPeriod)
  return schoolMonths.slice(from, to + 1)
}

// Whether a skill's result is printed: validated, with a month of obtaining
// that lies in the period. A result without a month cannot be placed in any
// period and is left out.
export function isPrinted(skill, months) {
  return skill.valid === true && months.includes(skill.obtainingMonth)
}

// The pupil's tree cut down to what is printed: each domain with its colour
// and icon keeps the main skills that have at least one printed skill, each
// with those skills in tree order. A domain with nothing printed stays, empty,
// so the booklet still names every domain of the pupil.
export function bookletDomains(skills, settings = {}) {
  const months = monthsInPeriod(settings.startPeriod, settings.endPeriod)
  return (skills ?? []).map((domain) => ({
    id: domain.id,
    title: domain.title,
    color: domain.color || '#9E9E9E',
    icon: domain.icon || '',
    mainSkills: (domain.skills ?? [])
      .map((main) => ({
        id: main.id,
        title: main.title,
        skills: (main.skills ?? []).filter((skill) => isPrinted(skill, months)),
      }))
      .filter((main) => main.skills.length > 0),
  }))
}

// The printed lines of one domain (as bookletDomains gives it) cut into the
// blocks that a page never splits, in print order: each skill's result is a
// block, and a heading is printed in the block of the first result under it
// (the domain's title with its first main skill's title, a main skill's title
// with its first result), so no heading is left at the foot of a page. A
// domain with nothing printed is one block: its title and the empty line.
export function domainBlocks(domain) {
  if (domain.mainSkills.length === 0) return [{ key: domain.id, domainTitle: true, mainTitle: null, skill: null }]
  return domain.mainSkills.flatMap((main, m) =>
    main.skills.map((skill, s) => ({
      key: skill.id,
      domainTitle: m === 0 && s === 0,
      mainTitle: s === 0 ? main.title : null,
      skill,
    })),
  )
}

export const countPrinted = (domains) => domains.reduce((n, d) => n + d.mainSkills.reduce((m, main) => m + main.skills.length, 0), 0)

// The school year of a classroom as the wizard names it.
export function schoolYearText(startYear) {
  const year = Number(startYear)
  return Number.isInteger(year) ? `Année scolaire ${year}/${year + 1}` : ''
}

export const bookletTitle = 'Carnet de suivi des apprentissages'

// The cover lines in the order of `coverItems`, those shown only, each with
// what it shows. An item whose value is empty (no school picture) is left out.
export function coverLines(data, settings) {
  const items = Array.isArray(settings.coverItems) ? settings.coverItems : defaultSettings.coverItems
  const values = {
    title: bookletTitle,
    school: settings.schoolName ?? '',
    school_picture: settings.schoolPicture ?? '',
    classroom: data.classroom?.name ?? '',
    student: data.student?.name ?? '',
    year: schoolYearText(data.classroom?.startYear),
  }
  return items
    .filter((entry) => entry?.show && values[entry.item])
    .map((entry) => ({ item: entry.item, label: entry.label, value: values[entry.item] }))
}

// A picture reference as a file path: a path of the data folder ("pictures/…"),
// the file of a built-in example picture (looked up by its key), or nothing.
export function picturePath(reference, dataPath, builtinPath) {
  if (typeof reference !== 'string' || reference === '') return null
  if (reference.startsWith(DataFiles.picturesFolder)) {
    const folder = (dataPath ?? '').replace(/\/+$/, '')
    return folder ? `${folder}/${reference}` : null
  }
  return builtinPath(reference) ?? null
}
