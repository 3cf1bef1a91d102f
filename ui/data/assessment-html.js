// The pupil's assessment ("Bilan") is rich text: HTML that the assessment
// editor makes, stored as it is in the pupil's row. Before stored text enters
// a live document (the editor on the pupil page, the booklet of the print
// window) it goes through an allow-list of the formatting the editor makes,
// so that nothing stored can act on the page: no refresh or base address, no
// style sheet, script, frame or form, no event handler, no link but to a web
// page or a mail address, and no style beyond text formatting. The stored
// value itself is not rewritten: it changes only when the teacher edits the
// assessment. Text pasted from elsewhere goes through the same list as it
// comes in, so what the editor shows after a paste is what it stores and
// shows again.
//
// DOMPurify does the parsing and the walk: it parses into an inert document
// (nothing there runs or loads) and knows the parser's tricks (namespaces,
// re-parsing differences) that a walker of our own would have to learn one
// by one. This module only gives it the allow-list.
import createDOMPurify from 'dompurify'

// What the editor makes: blocks and line breaks (paragraphs, alignment),
// bold, italic, underline, strike-through, and the formatting that its other
// commands and WebKit's editing produce (headings, lists, quotes, font sizes,
// sub- and superscript, a rule, preformatted text); and what a paste brings
// that cannot act: the structure of a table, and links.
const allowedTags = [
  'div',
  'p',
  'br',
  'span',
  'b',
  'strong',
  'i',
  'em',
  'u',
  's',
  'strike',
  'sub',
  'sup',
  'font',
  'ul',
  'ol',
  'li',
  'blockquote',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'pre',
  'hr',
  'table',
  'caption',
  'thead',
  'tbody',
  'tfoot',
  'tr',
  'th',
  'td',
  'a',
]
const allowedAttributes = ['style', 'align', 'size', 'color', 'face', 'colspan', 'rowspan', 'href']

// Attribute values, by attribute: the font size commands' 1 to 7, a colour
// name or hexadecimal colour, a font name, an alignment, a number of cells.
const attributeValues = {
  size: /^[1-7]$/,
  color: /^(?:#[0-9a-f]{3,8}|[a-z]+)$/i,
  face: /^[\w\s,'"-]+$/,
  align: /^(?:left|center|right|justify)$/i,
  colspan: /^[1-9]\d{0,2}$/,
  rowspan: /^[1-9]\d{0,2}$/,
}

// A link may lead to a web page or a mail address, nothing else: no
// script, no data, no page of the program itself (a relative address would
// be one). The window opens such a link in the default browser, and only
// when the teacher clicks it. The scheme is written in lower case, as the
// window expects it.
const linkScheme = /^(?:https?:\/\/|mailto:)/i
const controlCharacter = (c) => c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f

export function keptLink(text) {
  const address = text.trim()
  const scheme = linkScheme.exec(address)?.[0]
  if (!scheme || address.length === scheme.length || [...address].some(controlCharacter)) return ''
  return scheme.toLowerCase() + address.slice(scheme.length)
}

// The style declarations that format text and can do nothing else: no
// position, size, display or layer that could cover the page, and values
// without functions (but colours), so no address, no expression.
const allowedStyles = new Set([
  'text-align',
  'font-weight',
  'font-style',
  'font-size',
  'font-family',
  'color',
  'background-color',
  'text-decoration',
  'text-decoration-line',
  'text-decoration-style',
  'text-decoration-color',
])
const plainStyleValue = /^(?:[\w\s#.,%'"-]|rgba?\(\s*[\d\s.,%]+\))+$/i

// The declarations of a style attribute that may stay. When all of them may,
// the text is kept exactly as it was.
export function keptStyle(text) {
  const kept = []
  let dropped = false
  for (const declaration of text.split(';')) {
    if (declaration.trim() === '') continue
    const colon = declaration.indexOf(':')
    const name = colon < 0 ? '' : declaration.slice(0, colon).trim().toLowerCase()
    const value = colon < 0 ? '' : declaration.slice(colon + 1).trim()
    if (allowedStyles.has(name) && plainStyleValue.test(value)) kept.push(`${name}: ${value};`)
    else dropped = true
  }
  if (!dropped) return text
  return kept.join(' ')
}

let purifier = null

function getPurifier() {
  if (purifier) return purifier
  purifier = createDOMPurify(globalThis.window)
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    const name = data.attrName
    if (name === 'style') data.attrValue = keptStyle(data.attrValue)
    else if (name === 'href') data.attrValue = keptLink(data.attrValue)
    else if (attributeValues[name] && !attributeValues[name].test(data.attrValue)) data.attrValue = ''
    if (data.attrValue === '') data.keepAttr = false
  })
  return purifier
}

const config = {
  ALLOWED_TAGS: allowedTags,
  ALLOWED_ATTR: allowedAttributes,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
}

// The stored assessment as it may be shown: the allowed formatting with its
// text. A value that is no text (a row without assessment) shows as empty.
// A link whose address was refused leaves its text, as plain text: the
// sanitised tree is looked at once more for such links, after DOMPurify's
// walk, since a node taken out during the walk would leave its content
// unvisited.
export function safeAssessmentHtml(stored) {
  if (typeof stored !== 'string' || stored === '') return ''
  const body = getPurifier().sanitize(stored, { ...config, RETURN_DOM: true })
  for (const link of body.querySelectorAll('a:not([href])')) link.replaceWith(...link.childNodes)
  return body.innerHTML
}

// The longest paste the assessment takes, in characters of its clipboard
// text (the HTML when it has formatting): some fifty pages of formatted text,
// far more than a pupil's assessment holds. A larger paste (a whole
// spreadsheet of 5,000 rows, a 5 MB document) froze the window for tens of
// seconds while the editor took it in; it is refused at once, with the reason,
// and nothing of it is inserted.
export const longestPaste = 200000

// The French sentence that refuses a paste of `length` characters, or null
// when the paste is taken.
export function pasteRefusal(length) {
  if (length <= longestPaste) return null
  const figure = (n) => n.toLocaleString('fr-FR').replace(/\s/g, ' ')
  return (
    'Le contenu collé est trop long pour le bilan (' +
    figure(length) +
    ' caractères, ' +
    figure(longestPaste) +
    ' au plus) : collez-le en plusieurs fois.'
  )
}
