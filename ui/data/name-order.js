// The order in which pupils are listed by name: French
// alphabetical order, as a dictionary has it. Accents and case count only
// after the letters themselves ("Léa" before "Lucas", "Éloïse" before "Zoé",
// "alice" beside "Alice"), and numbers inside a name go by their value
// ("Groupe 2" before "Groupe 10"). Names are only compared: what is stored,
// and shown, stays exactly as the teacher wrote it.
const collator = new Intl.Collator('fr', { usage: 'sort', numeric: true })

export function compareNames(a, b) {
  return collator.compare(String(a ?? ''), String(b ?? ''))
}

// A copy of `rows` (objects with a `name`) in name order. The sort is stable,
// so rows whose names are the same keep the order in which they came.
export function sortedByName(rows) {
  return [...rows].sort((a, b) => compareNames(a.name, b.name))
}
