// Shapes of skill trees and results, and the conversions between curriculum
// models, database rows and tree nodes. Nothing here touches the database.
import { v4 as uuidv4 } from 'uuid'

export const depthDomain = 0
export const depthMainSkill = 1
export const depthSkill = 2

export const defaultSkillTitle = 'Compétence'

// The class of a node's header in the trees the teacher edits: domains bold,
// main skills underlined, skills plain.
export function depthClass(depth) {
  if (depth === depthDomain) return 'bold-label'
  if (depth === depthMainSkill) return 'underline-label'
  return ''
}

export const schoolMonths = [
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
]

// Key order matters: the pupil list counts validated skills by matching the
// compact text "valid":true, and every stored result starts from this record.
export const defaultSkillResult = Object.freeze({
  comment: '',
  obtainingMonth: '',
  valid: false,
  picture: '',
})

// Reads the colour and icon of a domain from its stored JSON text. Anything
// that is not an object leaves both empty; invalid JSON throws.
function domainLook(text) {
  const look = { color: '', icon: '' }
  if (typeof text === 'string' && text !== '') {
    const parsed = JSON.parse(text)
    if (parsed !== null && typeof parsed === 'object') {
      if ('color' in parsed) look.color = parsed.color
      if ('icon' in parsed) look.icon = parsed.icon
    }
  }
  return look
}

function domainNode(row, lookText) {
  const { color, icon } = domainLook(lookText)
  return { id: row.id, title: row.title, depth: depthDomain, color, icon, skills: [] }
}

function mainSkillNode(row) {
  return { id: row.id, title: row.title, depth: depthMainSkill, skills: [] }
}

export class SkillTreeModel {
  // Turns a curriculum model into classroom_skill value lists in pre-order,
  // each node with a fresh id, so every row comes after its parent.
  static parseSkillsModel(classroomId, model) {
    const rows = []
    for (const domain of model.skills) {
      const domainId = uuidv4()
      const options = JSON.stringify({ color: domain.color, icon: domain.icon })
      rows.push([domainId, classroomId, null, domain.title, depthDomain, options])
      for (const mainSkill of domain.skills) {
        const mainSkillId = uuidv4()
        rows.push([mainSkillId, classroomId, domainId, mainSkill.title, depthMainSkill, null])
        for (const skill of mainSkill.skills) {
          rows.push([uuidv4(), classroomId, mainSkillId, skill.title, depthSkill, null])
        }
      }
    }
    return rows
  }

  static createSkillResult(skillId = '') {
    return { skillId, comment: '', obtainingMonth: '', valid: false, picture: '' }
  }

  // A node of the classroom's tree; a domain's colour and icon are in `options`.
  static classroomSkillToObject(row) {
    if (row.depth === depthDomain) return domainNode(row, row.options)
    if (row.depth === depthMainSkill) return mainSkillNode(row)
    return { id: row.id, depth: row.depth, title: row.title }
  }

  // A pupil's copy keeps the classroom node's id and parent; a skill starts
  // with the default result, a domain keeps its colour and icon text.
  static createStudentSkillDb(row, studentId) {
    const data = row.depth === depthSkill ? JSON.stringify(defaultSkillResult) : row.options
    return [row.id, studentId, row.parent, row.title, row.depth, data]
  }

  // A node of a pupil's copy; a domain's colour and icon are in `data`, and a
  // skill carries its result fields.
  static studentSkillToObject(row) {
    if (row.depth === depthDomain) return domainNode(row, row.data)
    if (row.depth === depthMainSkill) return mainSkillNode(row)
    const result = row.data === null ? defaultSkillResult : JSON.parse(row.data)
    return { id: row.id, title: row.title, depth: depthSkill, ...result }
  }

  // The depth tested is the parent's: under a main skill the new node is a
  // skill and gets the default result. An explicit null stays null.
  static getStudentSkillDataAtCreate(parentDepth, result) {
    if (result === undefined) {
      return parentDepth === depthMainSkill ? JSON.stringify(defaultSkillResult) : null
    }
    if (result === null) return null
    return JSON.stringify(result)
  }
}

export default SkillTreeModel
