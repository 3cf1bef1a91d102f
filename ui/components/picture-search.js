// Search over the example pictures: accents, apostrophes, punctuation and
// letter case do not count, and every word typed must be found in the title or
// in one of the tags of a picture (as a part of a word, different words may
// match different fields).

export function normalizeSearchText(text) {
  if (text === undefined || text === null) return ''
  return String(text)
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9\s]/g, '')
    .trim()
}

const words = (text) => (text ?? '').split(/\s+/).filter(Boolean)

// The entries of `pictures` (key to { title, tags }) that the search keeps, as
// a map in the same order.
export function filterPictures(pictures, search) {
  const wanted = words(normalizeSearchText(search))
  if (wanted.length === 0) return pictures
  const kept = {}
  for (const [key, picture] of Object.entries(pictures)) {
    const fields = [picture.title, ...picture.tags].map(normalizeSearchText)
    if (wanted.every((word) => fields.some((field) => field.includes(word)))) kept[key] = picture
  }
  return kept
}

// The search once a tag chip has been clicked: the tag added at the end,
// unless one of the words already is that tag.
export function searchWithTag(search, tag) {
  const trimmed = (search ?? '').trim()
  const tagText = normalizeSearchText(tag)
  if (words(trimmed).some((word) => normalizeSearchText(word) === tagText)) return search
  return trimmed ? `${trimmed} ${tag}` : tag
}
