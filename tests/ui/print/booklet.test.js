import { describe, expect, it } from 'vitest'
import { bookletDomains, coverLines, domainBlocks, isPrinted, monthsInPeriod, picturePath } from '../../../src-print/booklet.js'
import { copyDefaultSettings } from '../../../ui/data/default-settings.js'

const result = (id, obtainingMonth, valid = true) => ({ id, title: id, depth: 2, comment: '', obtainingMonth, valid, picture: '' })

// One domain, two main skills; the results cover the year, two without a month
// and one with a month but not validated.
const tree = [
  {
    id: 'd1',
    title: 'LANGAGE',
    depth: 0,
    color: '#A8D0E6',
    icon: 'fa-solid fa-book',
    skills: [
      {
        id: 'm1',
        title: 'Oral',
        depth: 1,
        skills: [result('sep', 'Septembre'), result('oct', 'Octobre'), result('nov', 'Novembre'), result('dec', 'Décembre')],
      },
      {
        id: 'm2',
        title: 'Écrit',
        depth: 1,
        skills: [
          result('jan', 'Janvier'),
          result('feb', 'Février'),
          result('mar', 'Mars'),
          result('jun', 'Juin'),
          result('aug', 'Août'),
          result('none', ''),
          { id: 'bare', title: 'bare', depth: 2 },
          result('notValid', 'Octobre', false),
        ],
      },
    ],
  },
]

const printedIds = (settings) => bookletDomains(tree, settings).flatMap((d) => d.mainSkills.flatMap((m) => m.skills.map((s) => s.id)))

describe('period filter', () => {
  it.each([
    ['the default period, September to June', {}, ['sep', 'oct', 'nov', 'dec', 'jan', 'feb', 'mar', 'jun']],
    ['one month', { startPeriod: 'Octobre', endPeriod: 'Octobre' }, ['oct']],
    ['across the new year', { startPeriod: 'Novembre', endPeriod: 'Février' }, ['nov', 'dec', 'jan', 'feb']],
    ['to the end of the year', { startPeriod: 'Juin', endPeriod: 'Août' }, ['jun', 'aug']],
    ['the first term', { startPeriod: 'Septembre', endPeriod: 'Décembre' }, ['sep', 'oct', 'nov', 'dec']],
    ['an end before its start', { startPeriod: 'Mars', endPeriod: 'Octobre' }, []],
    [
      'unknown month names fall back to the defaults',
      { startPeriod: 'March', endPeriod: null },
      ['sep', 'oct', 'nov', 'dec', 'jan', 'feb', 'mar', 'jun'],
    ],
  ])('%s', (_, settings, expected) => {
    expect(printedIds({ ...copyDefaultSettings(), startPeriod: undefined, endPeriod: undefined, ...settings })).toEqual(expected)
  })

  it('keeps results in school-year order, leaves out those without a month and those not validated', () => {
    expect(monthsInPeriod('Novembre', 'Février')).toEqual(['Novembre', 'Décembre', 'Janvier', 'Février'])
    expect(monthsInPeriod('Septembre', 'Août')).toHaveLength(12)
    const all = monthsInPeriod('Septembre', 'Août')
    expect(isPrinted(result('x', ''), all)).toBe(false)
    expect(isPrinted({ id: 'y' }, all)).toBe(false)
    expect(isPrinted(result('z', 'Octobre', false), all)).toBe(false)
    // The text "true" is not a validation.
    expect(isPrinted({ ...result('t', 'Octobre'), valid: 'true' }, all)).toBe(false)
  })

  it('drops main skills with nothing printed but keeps every domain with its colour and icon', () => {
    const [domain] = bookletDomains(tree, { startPeriod: 'Janvier', endPeriod: 'Mars' })
    expect(domain).toMatchObject({ title: 'LANGAGE', color: '#A8D0E6', icon: 'fa-solid fa-book' })
    expect(domain.mainSkills.map((m) => m.title)).toEqual(['Écrit'])
    const [empty] = bookletDomains(tree, { startPeriod: 'Juillet', endPeriod: 'Juillet' })
    expect(empty.mainSkills).toEqual([])
  })
})

describe('blocks a page never splits', () => {
  it('prints each heading in the block of the first result under it', () => {
    const [domain] = bookletDomains(tree, { startPeriod: 'Novembre', endPeriod: 'Février' })
    expect(domainBlocks(domain).map((b) => [b.key, b.domainTitle, b.mainTitle, b.skill.id])).toEqual([
      ['nov', true, 'Oral', 'nov'],
      ['dec', false, null, 'dec'],
      ['jan', false, 'Écrit', 'jan'],
      ['feb', false, null, 'feb'],
    ])
    const [empty] = bookletDomains(tree, { startPeriod: 'Juillet', endPeriod: 'Juillet' })
    expect(domainBlocks(empty)).toEqual([{ key: 'd1', domainTitle: true, mainTitle: null, skill: null }])
  })
})

describe('cover and pictures', () => {
  const data = { student: { name: 'Alice' }, classroom: { name: 'Petite Section A', startYear: 2025 } }

  it('lists the cover items that are shown, in their order', () => {
    const settings = copyDefaultSettings()
    settings.schoolName = 'École des Lilas'
    expect(coverLines(data, settings).map((l) => [l.item, l.value])).toEqual([
      ['title', 'Carnet de suivi des apprentissages'],
      ['school', 'École des Lilas'],
      // No school picture: the item has nothing to show.
      ['classroom', 'Petite Section A'],
      ['student', 'Alice'],
      ['year', 'Année scolaire 2025/2026'],
    ])
    settings.coverItems = [settings.coverItems[4], { ...settings.coverItems[0], show: false }, settings.coverItems[2]]
    settings.schoolPicture = 'pictures/école.png'
    expect(coverLines(data, settings).map((l) => l.item)).toEqual(['student', 'school_picture'])
  })

  it('finds data-folder pictures and built-in keys, and nothing for the rest', () => {
    const builtin = (key) => ({ k1: '/opt/velmora/_up_/public/skills/cubes.jpg' })[key]
    expect(picturePath('pictures/a.jpg', '/home/maîtresse/Velmora', builtin)).toBe('/home/maîtresse/Velmora/pictures/a.jpg')
    expect(picturePath('pictures/a.jpg', '/data/', builtin)).toBe('/data/pictures/a.jpg')
    expect(picturePath('k1', '/data', builtin)).toBe('/opt/velmora/_up_/public/skills/cubes.jpg')
    for (const ref of ['', null, undefined, 'unknown-key', 42]) expect(picturePath(ref, '/data', builtin)).toBe(null)
    expect(picturePath('pictures/a.jpg', '', builtin)).toBe(null)
  })
})
