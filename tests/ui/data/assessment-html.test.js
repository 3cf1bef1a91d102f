// @vitest-environment jsdom
// The allow-list through which a stored assessment reaches a live document.
// jsdom parses as a browser does (happy-dom's tree walk stops once the
// sanitizer takes the root out, and would pass anything); the real WebKit is
// in tests/e2e/stored-text.test.js.
import { describe, expect, it } from 'vitest'
import { keptLink, keptStyle, longestPaste, pasteRefusal, safeAssessmentHtml } from '../../../ui/data/assessment-html.js'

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
    ['a javascript: link spelt to slip through', '<a href=" JaVa&#x09;ScRipt&colon;alert(1)">lien</a>', 'lien'],
    ['a vbscript: link', '<a href="vbscript:msgbox(1)">lien</a>', 'lien'],
    ['a data: link', '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">lien</a>', 'lien'],
    ['a link to a page of the program', '<a href="/c1/s1">lien</a> <a href="velmora://localhost/">lien</a>', 'lien lien'],
    ['a link without its scheme', '<a href="//127.0.0.1:59999/dehors">lien</a>', 'lien'],
    ['a link with an empty address', '<a href="https://">lien</a><a>nom</a>', 'liennom'],
    [
      'formatting inside a refused link',
      '<a href="javascript:void(0)"><b>gras</b> et <i>italique</i></a>',
      '<b>gras</b> et <i>italique</i>',
    ],
    [
      'what a link carries besides its address',
      `<a href="${outside}" target="_blank" rel="opener" ping="${outside}" onclick="alert(1)" download>lien</a>`,
      `<a href="${outside}">lien</a>`,
    ],
    [
      'the scheme of a link in capitals',
      '<a href="HTTPS://Eduscol.Education.fr/A">lien</a>',
      '<a href="https://Eduscol.Education.fr/A">lien</a>',
    ],
    ['a link inside svg', '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>ok', 'ok'],
    [
      'handlers and pictures on a table',
      '<table onmouseover="alert(1)" background="x.png" border="9"><tr><td onclick="alert(2)" bgcolor="red">a</td></tr></table>',
      '<table><tbody><tr><td>a</td></tr></tbody></table>',
    ],
    [
      'a script, a form and a frame in a cell',
      `<table><tr><td><script>alert(1)</script><form action="${outside}"><input></form><iframe src="${outside}"></iframe>a</td></tr></table>`,
      '<table><tbody><tr><td>a</td></tr></tbody></table>',
    ],
    [
      'a style that covers the page on a cell',
      '<table><tr><td style="position: fixed; inset: 0; background: url(x); text-align: center">a</td></tr></table>',
      '<table><tbody><tr><td style="text-align: center;">a</td></tr></tbody></table>',
    ],
    [
      'cell spans out of range',
      '<table><tr><td colspan="0" rowspan="99999">a</td><th colspan="2x">b</th></tr></table>',
      '<table><tbody><tr><td>a</td><th>b</th></tr></tbody></table>',
    ],
    [
      'columns and their widths',
      '<table><colgroup><col span="2" width="9999"></colgroup><tr><td>a</td></tr></table>',
      '<table><tbody><tr><td>a</td></tr></tbody></table>',
    ],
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
    [
      'a pasted table',
      '<table><caption>Période 1</caption><thead><tr><th>Domaine</th><th align="center">Acquis</th></tr></thead>' +
        '<tbody><tr><td rowspan="2">Langage</td><td><b>oui</b></td></tr><tr><td colspan="1">en cours</td></tr></tbody>' +
        '<tfoot><tr><td colspan="2" style="text-align: right;">fin</td></tr></tfoot></table>',
    ],
    [
      'pasted links to a web page and a mail address',
      '<a href="https://eduscol.education.fr/">Éduscol</a>, <a href="http://127.0.0.1:59999/dehors?a=1&amp;b=2#c">ici</a> ' +
        'et <a href="mailto:maitresse@ecole.fr?subject=Bilan">la maîtresse</a>',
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

describe('keptLink', () => {
  it.each([
    ['https://eduscol.education.fr/', 'https://eduscol.education.fr/'],
    ['  Mailto:a@b.fr ', 'mailto:a@b.fr'],
    ['HTTP://a.fr', 'http://a.fr'],
    ['http:a.fr', ''],
    ['ftp://a.fr', ''],
    ['file:///etc/passwd', ''],
    ['asset://localhost/%2Fetc%2Fpasswd', ''],
    ['https://a.fr/\nx', ''],
    ['https://a.fr/\u0000x', ''],
    ['mailto:', ''],
  ])('%s → %s', (address, kept) => {
    expect(keptLink(address)).toBe(kept)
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

describe('pasteRefusal', () => {
  it('takes a paste up to the longest and refuses a longer one, in French, with both figures', () => {
    expect(pasteRefusal(0)).toBeNull()
    expect(pasteRefusal(longestPaste)).toBeNull()
    expect(pasteRefusal(609752)).toBe(
      'Le contenu collé est trop long pour le bilan (609 752 caractères, 200 000 au plus) : collez-le en plusieurs fois.',
    )
  })
})
