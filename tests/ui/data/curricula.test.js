import { describe, expect, it } from 'vitest'
import { defaultCurricula } from '../../../ui/data/curricula.js'

const domains = [
  ['FRANÇAIS', '#A8D0E6', 'fa-solid fa-book'],
  ['MATHÉMATIQUES', '#B8E2C8', 'fa-solid fa-calculator'],
  ['ACTIVITÉ MOTRICE', '#FFF3B0', 'fa-solid fa-person-walking'],
  ['ARTS', '#F7C6C7', 'fa-solid fa-palette'],
  ['EXPLORER LE MONDE', '#D6CDEA', 'fa-solid fa-earth-europe'],
  ['VIVRE ENSEMBLE / AUTONOMIE', '#FFD8B1', 'fa-solid fa-handshake'],
  ['COMPÉTENCES PSYCHOSOCIALES', '#F4A6A6', 'fa-solid fa-comment'],
]

function allTitles(model) {
  const mains = model.skills.flatMap((d) => d.skills)
  const skills = mains.flatMap((m) => m.skills)
  return {
    mains,
    skills,
    titles: [model.title, ...model.skills.map((d) => d.title), ...mains.map((m) => m.title), ...skills.map((s) => s.title)],
  }
}

describe('defaultCurricula', () => {
  it('lists the three levels in order, each titled by its key', () => {
    expect(Object.keys(defaultCurricula)).toEqual(['Petite Section', 'Moyenne Section', 'Grande Section'])
    for (const [key, model] of Object.entries(defaultCurricula)) expect(model.title).toBe(key)
  })

  it.each([
    ['Petite Section', 80],
    ['Moyenne Section', 75],
    ['Grande Section', 79],
  ])('"%s": 7 domains, 25 main skills, %i skills, titles unique', (key, skillCount) => {
    const model = defaultCurricula[key]
    expect(model.skills.map((d) => [d.title, d.color, d.icon])).toEqual(domains)
    expect(model.skills.map((d) => d.skills.length)).toEqual([5, 3, 4, 3, 4, 3, 3])
    const { mains, skills, titles } = allTitles(model)
    expect(mains).toHaveLength(25)
    expect(skills).toHaveLength(skillCount)
    expect(new Set(titles).size).toBe(titles.length)
    for (const main of mains) {
      expect(main.skills.length).toBeGreaterThanOrEqual(1)
      expect(main.skills.length).toBeLessThanOrEqual(5)
      expect(Object.keys(main)).toEqual(['title', 'skills'])
    }
    for (const skill of skills) expect(Object.keys(skill)).toEqual(['title'])
  })

  it('shares no skill title between two models and keeps the hardest texts exactly', () => {
    const sets = Object.values(defaultCurricula).map((m) => allTitles(m).skills.map((s) => s.title))
    const every = sets.flat()
    expect(new Set(every).size).toBe(every.length)
    expect(every).toContain('Commencer à comprendre le "non" et la règle')
    expect(every).toContain('S\'arrêter à la consigne "stop"')
    expect(every).toContain('Anticiper une conséquence à court terme (« si je fais ça… »)')
    expect(every).toContain('Connaître les grandes étapes de la croissance (graine → plante)')
    expect(every).toContain("Compter jusqu'à 6–8")
    expect(Math.max(...every.map((t) => [...t].length))).toBe(93)
  })
})
