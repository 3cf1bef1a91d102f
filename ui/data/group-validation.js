// What a group validation does with the result a pupil already holds for the
// skill. Nothing the pupil's result holds is lost: a pupil already validated
// for the skill is left as it is, and a pupil not validated yet keeps the
// month, comment and picture it holds, taking the group's only where its own
// is empty. The dialog tells the teacher beforehand, with the same rule.
import { deBefore, monthInSentence } from './french-text.js'

const filled = (value) => value !== undefined && value !== null && value !== ''

// What `held` (a pupil's result, or null when the pupil has no such skill)
// holds that a group validation keeps.
export function heldByResult(held) {
  if (!held) return { validated: false, month: '', comment: false, picture: false }
  return {
    validated: held.valid === true,
    month: filled(held.obtainingMonth) ? String(held.obtainingMonth) : '',
    comment: filled(held.comment),
    picture: filled(held.picture),
  }
}

// The record a group validation writes over `held`, or null when the pupil is
// left as it is (already validated). The pupil's own keys come first and stay,
// so a record keeps its key order and anything it holds beyond the known fields.
export function mergeGroupResult(held, group) {
  const own = held ?? {}
  if (own.valid === true) return null
  const keep = (key) => (filled(own[key]) ? own[key] : group[key])
  return {
    ...own,
    ...group,
    comment: keep('comment'),
    obtainingMonth: keep('obtainingMonth'),
    picture: keep('picture'),
    valid: true,
  }
}

function joinWithEt(parts) {
  if (parts.length < 2) return parts.join('')
  return `${parts.slice(0, -1).join(', ')} et ${parts.at(-1)}`
}

// The note shown beside a pupil in the group dialog; empty when the group's
// record is written whole.
export function heldNote(held) {
  const kept = heldByResult(held)
  const month = monthInSentence(kept.month)
  if (kept.validated) {
    return month ? `déjà validée en ${month} : reste telle quelle` : 'déjà validée : reste telle quelle'
  }
  // The note stands between brackets beside the name: no brackets inside it.
  const parts = []
  if (month) parts.push(`le mois ${deBefore(month)}`)
  if (kept.comment) parts.push('son commentaire')
  if (kept.picture) parts.push('sa photo')
  return parts.length ? `garde ${joinWithEt(parts)}` : ''
}

// The lines that sum up, over the selected pupils, what the validation keeps.
export function heldSummary(heldResults, studentIds) {
  let validated = 0
  let keeping = 0
  for (const id of studentIds) {
    const kept = heldByResult(heldResults.get(id))
    if (kept.validated) validated++
    else if (kept.month || kept.comment || kept.picture) keeping++
  }
  const lines = []
  if (validated === 1) lines.push('1 élève a déjà cette compétence validée : son résultat reste tel quel.')
  if (validated > 1) lines.push(`${validated} élèves ont déjà cette compétence validée : leur résultat reste tel quel.`)
  if (keeping === 1)
    lines.push('1 élève a déjà un mois, un commentaire ou une photo pour cette compétence : il les garde.')
  if (keeping > 1) {
    lines.push(
      `${keeping} élèves ont déjà un mois, un commentaire ou une photo pour cette compétence : ils les gardent.`,
    )
  }
  return lines
}

// Why a pupil was not validated by a group validation, as the teacher reads
// it beside the pupil's name.
const unwrittenReasons = {
  'no-skill': "n'a pas cette compétence",
  gone: "l'élève a été supprimé, peut-être dans une autre fenêtre",
}

// What the teacher is told once a group validation is written: for how many
// pupils the skill now stands validated (a pupil already validated, left as it
// was, counts: the dialog said so beforehand), and each pupil it could not be
// validated for, with why. `outcomes` are validateSkillForGroupOutcomes's, in
// the order of `studentIds`; `names` maps a pupil id to the name shown.
// `failed` is true when a pupil could not be validated.
export function groupValidationReport(studentIds, outcomes, names) {
  const total = studentIds.length
  const validated = outcomes.filter((outcome) => outcome === 'written' || outcome === 'already-validated').length
  if (validated === total) return { message: `La compétence a été validée pour ${total} élèves.`, failed: false }
  const left = studentIds
    .map((id, index) => ({ id, outcome: outcomes[index] }))
    .filter(({ outcome }) => Object.hasOwn(unwrittenReasons, outcome))
    .map(({ id, outcome }) => `${names.get(id) ?? id} (${unwrittenReasons[outcome]})`)
  const count =
    validated === 0
      ? `La compétence n'a été validée pour aucun des ${total} élèves`
      : `La compétence a été validée pour ${validated} élève${validated > 1 ? 's' : ''} sur ${total}`
  return { message: `${count}. Non validée pour : ${left.join(', ')}.`, failed: true }
}
