// What each setting may hold, and how the values read from settings.json are
// checked before the page uses them. settings.json is the teacher's own file:
// it may have been edited by hand, copied from elsewhere or damaged, and a
// value of the wrong kind must neither stop a dialog nor lock the teacher out.
// A damaged value is replaced by its default for the session only; the file
// keeps what it holds until the teacher saves the settings.
import { defaultSettings } from './default-settings.js'

// The longest text a setting may hold. A school or teacher name, a print
// option or a picture reference ("pictures/<uuid>.<ext>") is a few dozen
// characters; a thousand leaves room for any real one, while a text of
// megabytes would make the settings dialog's fields unusable.
export const maxTextLength = 1000
// The booklet's cover has six items; a few more could come with a later
// version, not hundreds.
export const maxCoverItems = 100

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)
const isText = (value) => typeof value === 'string' && value.length <= maxTextLength
const isBoolean = (value) => typeof value === 'boolean'
const isCoverItem = (value) =>
  isPlainObject(value) && isText(value.item) && isText(value.label) && isBoolean(value.show)
const isCoverItems = (value) => Array.isArray(value) && value.length <= maxCoverItems && value.every(isCoverItem)
const isHelp = (value) =>
  isPlainObject(value) && Object.entries(value).every(([id, shown]) => id.length <= maxTextLength && isBoolean(shown))
const isTime = (value) => Number.isSafeInteger(value) && value >= 0

// The password digest: SHA-256 as 64 hexadecimal digits. get_sha256_hash
// writes them in upper case; a file edited by hand may hold lower case.
const digestPattern = /^[0-9a-f]{64}$/i

// What the start-up password setting means: no password, a digest to compare
// with, or a value that can be neither, with which no password is accepted.
export function passwordState(value) {
  if (value === undefined || value === null || value === '') return 'none'
  return typeof value === 'string' && digestPattern.test(value) ? 'digest' : 'damaged'
}

// Whether a typed password's digest is the stored one. Digests are compared
// without regard to letter case; a stored value that is no digest matches
// nothing.
export function sameDigest(digest, stored) {
  return (
    typeof digest === 'string' && passwordState(stored) === 'digest' && digest.toUpperCase() === stored.toUpperCase()
  )
}

const text = { check: isText, expected: `un texte de ${maxTextLength} caractères au plus` }
const boolean = { check: isBoolean, expected: 'true ou false' }

// Every setting the application knows, with the check of its value and what
// the teacher is told it should be. Keys that are not listed here are kept as
// they are and written back, but the page does not use them.
export const settingKinds = Object.freeze({
  schoolName: text,
  schoolPicture: text,
  showCover: boolean,
  showLegend: boolean,
  showEvaluation: boolean,
  printModel: text,
  startPeriod: text,
  endPeriod: text,
  showProgression: boolean,
  signatureDirection: text,
  directionName: text,
  signatureTeacher: text,
  teacherName: text,
  signatureGrayFilter: boolean,
  coverDecoration: text,
  coverItems: {
    check: isCoverItems,
    expected: `une liste d'au plus ${maxCoverItems} éléments { item, label, show }`,
  },
  password: {
    check: (value) => typeof value === 'string' && passwordState(value) !== 'damaged',
    expected: 'une empreinte de 64 chiffres hexadécimaux, ou un texte vide',
  },
  help: { check: isHelp, expected: 'un objet de valeurs true ou false' },
  lastUpdateCheck: { check: isTime, expected: 'un nombre entier de millisecondes' },
})

// The settings that the print window edits and may send back: its print
// options, the cover items and the grey rendering of the signatures, which
// its toolbar also offers.
export const printPageKeys = Object.freeze([
  'showCover',
  'showLegend',
  'showEvaluation',
  'printModel',
  'startPeriod',
  'endPeriod',
  'signatureGrayFilter',
  'coverDecoration',
  'coverItems',
])

const isKnown = (key) => Object.hasOwn(settingKinds, key)
const isValid = (key, value) => settingKinds[key].check(value)

// A copy of a checked value that holds nothing but what the page reads: the
// cover items keep their three members, the help banners their ids.
function cleanCopy(key, value) {
  if (key === 'coverItems') return value.map(({ item, label, show }) => ({ item, label, show }))
  if (key === 'help') return { ...value }
  return value
}

// The default that stands in for a damaged value; lastUpdateCheck has none
// and is left out, as before the first version check.
export const absent = Symbol('absent')
function substituteFor(key) {
  return Object.hasOwn(defaultSettings, key) ? structuredClone(defaultSettings[key]) : absent
}

// Checks the settings read from settings.json. Gives the settings to use in
// this session (every key in its place, a damaged value replaced by its
// default) and the damaged values: `{ key, value, substitute }`, where
// `substitute` is what the session holds instead (`absent` for a key left
// out). A damaged password is kept as it is, so that it still asks for a
// password and accepts none, and a save writes it back unchanged.
export function checkSettings(read) {
  const settings = {}
  const damaged = []
  for (const [key, value] of Object.entries(read)) {
    if (!isKnown(key) || isValid(key, value) || (key === 'password' && passwordState(value) === 'none')) {
      settings[key] = value
    } else if (key === 'password') {
      settings[key] = value
      damaged.push({ key, value, substitute: value })
    } else {
      const substitute = substituteFor(key)
      if (substitute !== absent) settings[key] = substitute
      damaged.push({ key, value, substitute })
    }
  }
  return { settings, damaged }
}

// What the teacher is told about a damaged value.
export function damagedSettingText(key) {
  if (key === 'password') {
    return (
      'Le mot de passe enregistré dans settings.json (clé « password ») n’est pas valide : ' +
      'aucun mot de passe ne peut être accepté. Pour retrouver l’accès, corrigez ou supprimez ' +
      'la clé « password » de settings.json.'
    )
  }
  return (
    `Le paramètre « ${key} » de settings.json n’est pas valide (attendu : ${settingKinds[key].expected}) : ` +
    'sa valeur par défaut est utilisée pour cette session, le fichier n’est pas modifié.'
  )
}

// The settings handed to the print window: the known keys that the settings
// hold with a valid value, copied. Keys the application does not know (which
// may hold anything, nested to any depth) stay in the main window.
export function printedSettings(settings) {
  const printed = {}
  for (const [key, value] of Object.entries(settings)) {
    if (isKnown(key) && isValid(key, value)) printed[key] = cleanCopy(key, value)
  }
  return printed
}

// The print window's own settings out of a settings object, for sending
// back: the print page sends no key it does not edit.
export function printPageSettings(settings) {
  const own = {}
  for (const key of printPageKeys) {
    if (Object.hasOwn(settings, key)) own[key] = cleanCopy(key, settings[key])
  }
  return own
}

// Of the print window's own settings, those that differ between `before` and
// `after` (compared as stored, as JSON), taken from `after`: what the teacher
// changed in the print window.
export function changedPrintPageSettings(before, after) {
  const old = printPageSettings(before ?? {})
  const changed = {}
  for (const [key, value] of Object.entries(printPageSettings(after ?? {}))) {
    if (JSON.stringify(value) !== JSON.stringify(old[key])) changed[key] = value
  }
  return changed
}

// Sorts what the print window sent back: its own keys with a valid value are
// accepted (copied), every other key is refused.
export function checkPrintPageSettings(sent) {
  const accepted = {}
  const refused = []
  for (const [key, value] of Object.entries(sent)) {
    if (printPageKeys.includes(key) && isValid(key, value)) accepted[key] = cleanCopy(key, value)
    else refused.push(key)
  }
  return { accepted, refused }
}
