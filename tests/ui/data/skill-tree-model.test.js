import { describe, expect, it } from 'vitest'
import { SkillTreeModel, defaultSkillResult, defaultSkillTitle, schoolMonths } from '../../../ui/data/skill-tree-model.js'
import { defaultCurricula } from '../../../ui/data/curricula.js'

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
const defaultResultText = '{"comment":"","obtainingMonth":"","valid":false,"picture":""}'

describe('SkillTreeModel.parseSkillsModel', () => {
  it.each([
    ['Petite Section', 112],
    ['Moyenne Section', 107],
    ['Grande Section', 111],
  ])('turns "%s" into %i rows, parents first, with fresh ids', (key, count) => {
    const rows = SkillTreeModel.parseSkillsModel('class-1', defaultCurricula[key])
    expect(rows).toHaveLength(count)
    expect(rows[0]).toEqual([rows[0][0], 'class-1', null, 'FRANÇAIS', 0, '{"color":"#A8D0E6","icon":"fa-solid fa-book"}'])
    const firstMain = defaultCurricula[key].skills[0].skills[0]
    expect(rows[1]).toEqual([rows[1][0], 'class-1', rows[0][0], firstMain.title, 1, null])
    expect(rows[2]).toEqual([rows[2][0], 'class-1', rows[1][0], firstMain.skills[0].title, 2, null])

    const seen = new Set()
    for (const [id, , parent, , depth] of rows) {
      expect(id).toMatch(uuidPattern)
      expect(seen.has(id)).toBe(false)
      if (depth === 0) expect(parent).toBeNull()
      else expect(seen.has(parent)).toBe(true)
      seen.add(id)
    }
  })

  it('gives no row for a model without domains and fresh ids on every call', () => {
    expect(SkillTreeModel.parseSkillsModel('c', { title: 'Vide', skills: [] })).toEqual([])
    const model = defaultCurricula['Grande Section']
    const a = SkillTreeModel.parseSkillsModel('c', model).map((r) => r[0])
    const b = SkillTreeModel.parseSkillsModel('c', model).map((r) => r[0])
    expect(a.filter((id) => b.includes(id))).toEqual([])
  })

  it('writes only the icon for a domain without colour, which reads back with an empty colour', () => {
    const model = { title: 'M', skills: [{ title: 'D', icon: 'fa-solid fa-star', skills: [] }] }
    const [row] = SkillTreeModel.parseSkillsModel('c', model)
    expect(row[5]).toBe('{"icon":"fa-solid fa-star"}')
    const node = SkillTreeModel.classroomSkillToObject({ id: row[0], title: 'D', depth: 0, options: row[5] })
    expect(node).toEqual({ id: row[0], title: 'D', depth: 0, color: '', icon: 'fa-solid fa-star', skills: [] })
  })
})

describe('SkillTreeModel results and pupil rows', () => {
  it('keeps the constants as stored and shown', () => {
    expect(defaultSkillTitle).toBe('Compétence')
    expect(schoolMonths).toEqual([
      'Septembre',
      'Octobre',
      'Novembre',
      'Décembre',
      'Janvier',
      'Février',
      'Mars',
      'Avril',
      'Mai',
      'Juin',
      'Juillet',
      'Août',
    ])
    expect(JSON.stringify(defaultSkillResult)).toBe(defaultResultText)
  })

  it('creates results with or without a skill id, skillId first', () => {
    expect(JSON.stringify(SkillTreeModel.createSkillResult())).toBe(
      '{"skillId":"","comment":"","obtainingMonth":"","valid":false,"picture":""}',
    )
    expect(SkillTreeModel.createSkillResult('s-1').skillId).toBe('s-1')
  })

  it.each([
    ['a domain copies its options', { depth: 0, options: '{"color":"#FFF3B0","icon":"x"}' }, '{"color":"#FFF3B0","icon":"x"}'],
    ['a main skill keeps NULL', { depth: 1, options: null }, null],
    ['a skill gets the default result', { depth: 2, options: null }, defaultResultText],
  ])('createStudentSkillDb: %s', (_, row, data) => {
    const classroomRow = { id: 'n-1', classroom: 'c', parent: 'p-1', title: 'T', ...row }
    expect(SkillTreeModel.createStudentSkillDb(classroomRow, 'pupil')).toEqual(['n-1', 'pupil', 'p-1', 'T', row.depth, data])
  })

  it.each([
    ['parent depth 1, no record', 1, [], defaultResultText],
    ['parent depth 0, no record', 0, [], null],
    ['parent depth 0, explicit undefined', 0, [undefined], null],
    ['parent depth 1, record null', 1, [null], null],
    ['parent depth 0, a record', 0, [{ valid: true, comment: 'x' }], '{"valid":true,"comment":"x"}'],
    ['parent depth 1, a record', 1, [{ skillId: '', valid: false }], '{"skillId":"","valid":false}'],
  ])('getStudentSkillDataAtCreate: %s', (_, depth, rest, expected) => {
    expect(SkillTreeModel.getStudentSkillDataAtCreate(depth, ...rest)).toBe(expected)
  })
})

describe('SkillTreeModel rows back to nodes', () => {
  it.each([
    ['NULL options', null],
    ['empty options', ''],
    ['options that are not an object', '"#123456"'],
    ['options null', 'null'],
  ])('a classroom domain with %s has empty colour and icon', (_, options) => {
    expect(SkillTreeModel.classroomSkillToObject({ id: 'd', title: 'D', depth: 0, options })).toEqual({
      id: 'd',
      title: 'D',
      depth: 0,
      color: '',
      icon: '',
      skills: [],
    })
  })

  it('reads classroom rows by depth, keeping an unknown depth', () => {
    const main = SkillTreeModel.classroomSkillToObject({ id: 'm', title: 'M', depth: 1, options: null })
    expect(main).toEqual({ id: 'm', title: 'M', depth: 1, skills: [] })
    const odd = SkillTreeModel.classroomSkillToObject({ id: 'x', title: 'X', depth: 5, options: null })
    expect(odd).toEqual({ id: 'x', depth: 5, title: 'X' })
    expect(Object.keys(odd)).toEqual(['id', 'depth', 'title'])
  })

  it('reads pupil rows by depth, results merged into skills', () => {
    const domain = { id: 'd', title: 'D', depth: 0, data: '{"icon":"i","color":"#000000"}' }
    expect(SkillTreeModel.studentSkillToObject(domain)).toEqual({
      id: 'd',
      title: 'D',
      depth: 0,
      color: '#000000',
      icon: 'i',
      skills: [],
    })
    expect(SkillTreeModel.studentSkillToObject({ id: 'm', title: 'M', depth: 1, data: 'not read' })).toEqual({
      id: 'm',
      title: 'M',
      depth: 1,
      skills: [],
    })
    const saved = '{"valid":true,"obtainingMonth":"Mars","comment":"bien","skillId":"s","picture":""}'
    const skill = SkillTreeModel.studentSkillToObject({ id: 's', title: 'S', depth: 2, data: saved })
    expect(skill).toEqual({
      id: 's',
      title: 'S',
      depth: 2,
      valid: true,
      obtainingMonth: 'Mars',
      comment: 'bien',
      skillId: 's',
      picture: '',
    })
    expect(Object.keys(skill).slice(0, 4)).toEqual(['id', 'title', 'depth', 'valid'])
  })

  it('gives a NULL result the default fields without skillId, and a deep row depth 2', () => {
    const skill = SkillTreeModel.studentSkillToObject({ id: 's', title: 'S', depth: 5, data: null })
    expect(skill).toEqual({ id: 's', title: 'S', depth: 2, comment: '', obtainingMonth: '', valid: false, picture: '' })
  })

  it('throws the parser error on stored text that is not JSON', () => {
    expect(() => SkillTreeModel.classroomSkillToObject({ id: 'd', title: 'D', depth: 0, options: '{' })).toThrow(SyntaxError)
    expect(() => SkillTreeModel.studentSkillToObject({ id: 's', title: 'S', depth: 2, data: 'x' })).toThrow(SyntaxError)
  })
})
