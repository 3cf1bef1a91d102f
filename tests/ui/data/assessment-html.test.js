// @vitest-environment jsdom
// The allow-list through which a stored assessment reaches a live document.
// jsdom parses as a browser does (happy-dom's tree walk stops once the
// sanitizer takes the root out, and would pass anything); the real WebKit is
// in tests/e2e/stored-text.test.js.
import { describe, expect, it } from 'vitest'
import { keptStyle, safeAssessmentHtml } from '../../../ui/data/assessment-html.js'

const outside = 'http://127.0.0.1:59999/dehors'

describe('safeAssessmentHtml', () => {
  it.each([
    ['a refresh', `<meta http-equiv="refresh" content="0;url=${outside}">Bonjour`, 'Bonjour'],
    ['a refresh further in', `<div>Bonjour<meta http-equiv="refresh" content="0;url=${outside}"></div>`, '<div>Bonjour</div>'],
    ['a base address', `a<base href="${outside}/">b`, 'ab'],
    ['a style sheet', '<style>body { display: none }</style>Texte', 'Texte'],
    ['a linked style sheet', `<link rel="stylesheet" href="${outside}.css">Texte`, 'Texte'],
    ['a script', '<script>alert(1)</script>Texte', 'Texte'],
    ['a frame', `<iframe src="${outside}"></iframe><frameset><frame src="${outside}"></frameset>ok`, 'ok'],
    ['an object and an embed', `<object data="${outside}"></object><embed src="${outside}">ok`, 'ok'],
    ['a form', `<form action="${outside}"><input name="a"><button>Envoyer</button></form>`, 'Envoyer'],
    ['a picture with a handler', '<img src="x" onerror="alert(1)">Texte', 'Texte'],
    ['a handler on allowed formatting', '<b onmouseover="alert(1)" onclick="alert(2)">gras</b>', '<b>gras</b>'],
    ['a javascript: link', '<a href="javascript:alert(1)">lien</a>', 'lien'],
    ['a link to another host', `<a href="${outside}" target="_blank">lien</a>`, 'lien'],
    ['classes and ids of the page', '<p class="fixed-full z-top" id="q-app">x</p>', '<p>x</p>'],
    [
      'a style that covers the page',
      '<div style="position: fixed; inset: 0; z-index: 9999; color: red">x</div>',
      '<div style="color: red;">x</div>',
    ],
    [
      'a style that loads',
      `<span style="background-image: url(${outside}); font-weight: bold">x</span>`,
      '<span style="font-weight: bold;">x</span>',
    ],
    ['escapes and comments in a style', '<span style="color: r\\65 d; font-style: /**/italic">x</span>', '<span>x</span>'],
    ['an important style', '<span style="color: red !important">x</span>', '<span>x</span>'],
    ['a style inside svg', '<svg><style><img src="x" onerror="alert(1)"></style></svg>ok', 'ok'],
    ['a closing noscript in an attribute', '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>ok', '<p>ok</p>'],
    ['mathml namespace tricks', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>', ''],
    ['a template', '<template><img src="x" onerror="alert(1)"></template>ok', 'ok'],
    ['data and aria attributes', '<div data-x="1" aria-label="y" title="z">x</div>', '<div>x</div>'],
    ['font attributes out of range', '<font size="9" color="url(x)" face="x;y">x</font>', '<font>x</font>'],
  ])('takes out %s', (_, stored, shown) => {
    expect(safeAssessmentHtml(stored)).toBe(shown)
  })

  // What the editor writes (WebKit's editing commands behind its toolbar) and
  // what earlier versions stored comes back exactly as it was.
  it.each([
    ['plain text', 'Alice a bien progressé.'],
    ['lines', '<div>Ligne 1</div><div>Ligne 2</div><div><br></div>'],
    [
      'alignment',
      '<div style="text-align: center;">Titre</div><div style="text-align: right;">Droite</div><div style="text-align: justify;">Justifié</div>',
    ],
    ['bold, italic, underline, strike-through', '<b>gras</b> <i>italique</i> <u>souligné</u> <strike>barré</strike> <s>barré</s>'],
    ['formatting taken back', '<b>Très <span style="font-weight: normal;">bien</span></b>'],
    ['spaces and accents', 'Élève&nbsp;: «&nbsp;très&nbsp;» bien &amp; sage'],
    ['paragraphs of earlier versions', '<p>Alice a fait de <b>beaux progrès</b> cette année.</p>'],
    ['headings, lists and quotes', '<h2>Bilan</h2><ul><li>un</li></ul><ol><li>deux</li></ol><blockquote>cité</blockquote>'],
    [
      'font sizes and colours',
      '<font size="5">grand</font><font color="#ff0000">rouge</font><span style="font-size: 14px; color: rgb(0, 0, 0);">x</span>',
    ],
  ])('keeps %s as it is', (_, stored) => {
    expect(safeAssessmentHtml(stored)).toBe(stored)
  })

  it.each([
    ['nothing', undefined],
    ['null', null],
    ['the empty text', ''],
    ['a number', 42],
  ])('shows %s as empty', (_, stored) => {
    expect(safeAssessmentHtml(stored)).toBe('')
  })
})

describe('keptStyle', () => {
  it.each([
    ['text-align: center;', 'text-align: center;'],
    ['TEXT-ALIGN: center', 'TEXT-ALIGN: center'],
    ['display: none; text-align: left', 'text-align: left;'],
    ['color', ''],
    ['font-family: "Times New Roman", serif', 'font-family: "Times New Roman", serif'],
    ['font-family: x; behavior: url(x.htc)', 'font-family: x;'],
  ])('%s → %s', (style, kept) => {
    expect(keptStyle(style)).toBe(kept)
  })
})
