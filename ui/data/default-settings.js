// The settings a new data folder starts with, in the key order in which
// settings.json is written. `lastUpdateCheck` is absent until the first
// version check has run.
export const defaultSettings = Object.freeze({
  schoolName: 'École Maternelle',
  schoolPicture: '',
  showCover: true,
  showLegend: true,
  showEvaluation: true,
  printModel: 'list-by-domain',
  startPeriod: 'Septembre',
  endPeriod: 'Juin',
  showProgression: true,
  signatureDirection: '',
  directionName: '',
  signatureTeacher: '',
  teacherName: '',
  signatureGrayFilter: false,
  coverDecoration: 'frame',
  coverItems: Object.freeze([
    Object.freeze({ item: 'title', label: 'Titre', show: true }),
    Object.freeze({ item: 'school', label: 'École', show: true }),
    Object.freeze({ item: 'school_picture', label: 'Photo', show: true }),
    Object.freeze({ item: 'classroom', label: 'Classe', show: true }),
    Object.freeze({ item: 'student', label: 'Élève', show: true }),
    Object.freeze({ item: 'year', label: 'Annéee', show: true }),
  ]),
  password: '',
  help: Object.freeze({}),
})

// A fresh, mutable copy: the store edits its settings in place.
export function copyDefaultSettings() {
  return structuredClone(defaultSettings)
}
