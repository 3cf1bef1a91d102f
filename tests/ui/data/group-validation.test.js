import { describe, expect, it } from 'vitest'
import { heldNote, heldSummary, mergeGroupResult } from '../../../ui/data/group-validation.js'

const blank = { comment: '', obtainingMonth: '', valid: false, picture: '' }
const group = { skillId: 's', comment: 'En groupe', obtainingMonth: 'Mars', valid: true, picture: 'pictures/g.jpg' }

// What a pupil holds for the skill, what the group validation writes over it
// (null: left as it is) and the note the dialog shows beside the pupil.
const cases = [
  { held: blank, merged: { ...group }, note: '' },
  { held: null, merged: { ...group }, note: '' },
  {
    held: { ...blank, obtainingMonth: 'Janvier' },
    merged: { ...group, obtainingMonth: 'Janvier' },
    note: 'garde le mois de janvier',
  },
  {
    held: { ...blank, obtainingMonth: 'Octobre', comment: 'Seul' },
    merged: { ...group, obtainingMonth: 'Octobre', comment: 'Seul' },
    note: "garde le mois d'octobre et son commentaire",
  },
  {
    held: { ...blank, comment: 'Seul', picture: 'pictures/p.jpg' },
    merged: { ...group, comment: 'Seul', picture: 'pictures/p.jpg' },
    note: 'garde son commentaire et sa photo',
  },
  {
    held: { ...blank, obtainingMonth: 'Décembre', comment: 'Seul', picture: 'pictures/p.jpg' },
    merged: { ...group, obtainingMonth: 'Décembre', comment: 'Seul', picture: 'pictures/p.jpg' },
    note: 'garde le mois de décembre, son commentaire et sa photo',
  },
  { held: { ...blank, valid: true, obtainingMonth: 'Octobre' }, merged: null, note: 'déjà validée en octobre : reste telle quelle' },
  { held: { ...blank, valid: true, obtainingMonth: 'Août' }, merged: null, note: 'déjà validée en août : reste telle quelle' },
  { held: { ...blank, valid: true }, merged: null, note: 'déjà validée : reste telle quelle' },
]

describe('group validation of one pupil', () => {
  it.each(cases)('over $held', ({ held, merged, note }) => {
    expect(mergeGroupResult(held, group)).toEqual(merged)
    expect(heldNote(held)).toBe(note)
  })

  it('sums up, over the selected pupils only, who is left as is and who keeps something', () => {
    const held = new Map([
      ['a', { ...blank, valid: true }],
      ['b', { ...blank, valid: true, obtainingMonth: 'Mai' }],
      ['c', { ...blank, comment: 'Seul' }],
      ['d', blank],
      ['e', { ...blank, picture: 'pictures/e.jpg' }],
    ])
    expect(heldSummary(held, ['a', 'b', 'c', 'd'])).toEqual([
      '2 élèves ont déjà cette compétence validée : leur résultat reste tel quel.',
      '1 élève a déjà un mois, un commentaire ou une photo pour cette compétence : il les garde.',
    ])
    expect(heldSummary(held, ['b', 'c', 'e'])).toEqual([
      '1 élève a déjà cette compétence validée : son résultat reste tel quel.',
      '2 élèves ont déjà un mois, un commentaire ou une photo pour cette compétence : ils les gardent.',
    ])
    expect(heldSummary(held, ['a', 'd'])).toEqual(['1 élève a déjà cette compétence validée : son résultat reste tel quel.'])
    expect(heldSummary(held, ['d', 'x'])).toEqual([])
  })
})
