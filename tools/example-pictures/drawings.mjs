// The nine example pictures as SVG documents (1024 × 1024), keyed by the file
// name the program looks for. Each one shows its skill plainly, in big shapes
// and bright colours a young child reads at a glance, with the title written
// underneath for the adult.

const FONT = 'DejaVu Sans, sans-serif'
const SKIN = '#f6c9a0'
const SKIN_LINE = '#d99a6c'

function escape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

// A page: soft background, the drawing, a white band with the title.
function page(background, title, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
  <rect width="1024" height="1024" fill="${background}"/>
  ${body}
  <rect x="40" y="858" width="944" height="126" rx="36" fill="#ffffff" stroke="#1976d2" stroke-width="6"/>
  <text x="512" y="940" font-family="${FONT}" font-weight="bold" font-size="${title.length > 26 ? 50 : 58}"
        text-anchor="middle" fill="#1a237e">${escape(title)}</text>
</svg>
`
}

function text(x, y, size, content, { fill = '#1a237e', weight = 'bold', style = 'normal', anchor = 'middle' } = {}) {
  return `<text x="${x}" y="${y}" font-family="${FONT}" font-size="${size}" font-weight="${weight}"
    font-style="${style}" text-anchor="${anchor}" fill="${fill}">${escape(content)}</text>`
}

function apple(x, y, r = 110) {
  return `<g transform="translate(${x} ${y})">
    <path d="M 0 ${-r * 0.7} C ${r * 0.6} ${-r * 1.15} ${r * 1.25} ${-r * 0.6} ${r * 1.05} ${r * 0.25}
             C ${r * 0.9} ${r * 0.95} ${r * 0.35} ${r * 1.15} 0 ${r * 0.95}
             C ${-r * 0.35} ${r * 1.15} ${-r * 0.9} ${r * 0.95} ${-r * 1.05} ${r * 0.25}
             C ${-r * 1.25} ${-r * 0.6} ${-r * 0.6} ${-r * 1.15} 0 ${-r * 0.7} Z"
          fill="#e53935" stroke="#b71c1c" stroke-width="6"/>
    <ellipse cx="${-r * 0.45}" cy="${-r * 0.25}" rx="${r * 0.16}" ry="${r * 0.3}" fill="#ffffff" opacity="0.45"/>
    <rect x="-8" y="${-r * 1.1}" width="16" height="${r * 0.45}" rx="6" fill="#6d4c41"/>
    <ellipse cx="${r * 0.32}" cy="${-r * 0.95}" rx="${r * 0.32}" ry="${r * 0.14}" fill="#43a047"
             transform="rotate(-25 ${r * 0.32} ${-r * 0.95})"/>
  </g>`
}

function numberBadge(x, y, n, colour = '#1976d2', r = 58) {
  return `<circle cx="${x}" cy="${y}" r="${r}" fill="${colour}"/>
    ${text(x, y + r * 0.36, r * 1.05, String(n), { fill: '#ffffff' })}`
}

// A child's face, smiling or singing.
function face(x, y, r, { singing = false, hair = '#5d4037' } = {}) {
  const mouth = singing
    ? `<ellipse cx="${x}" cy="${y + r * 0.42}" rx="${r * 0.2}" ry="${r * 0.24}" fill="#c62828"/>`
    : `<path d="M ${x - r * 0.35} ${y + r * 0.3} Q ${x} ${y + r * 0.65} ${x + r * 0.35} ${y + r * 0.3}"
             stroke="#8d3b2b" stroke-width="${r * 0.08}" fill="none" stroke-linecap="round"/>`
  return `<circle cx="${x}" cy="${y}" r="${r}" fill="${SKIN}" stroke="${SKIN_LINE}" stroke-width="5"/>
    <path d="M ${x - r} ${y - r * 0.1} C ${x - r * 1.05} ${y - r * 1.2} ${x + r * 1.05} ${y - r * 1.2} ${x + r} ${y - r * 0.1}
             C ${x + r * 0.6} ${y - r * 0.6} ${x - r * 0.5} ${y - r * 0.75} ${x - r} ${y - r * 0.1} Z" fill="${hair}"/>
    <circle cx="${x - r * 0.35}" cy="${y + r * 0.02}" r="${r * 0.1}" fill="#263238"/>
    <circle cx="${x + r * 0.35}" cy="${y + r * 0.02}" r="${r * 0.1}" fill="#263238"/>
    <circle cx="${x - r * 0.6}" cy="${y + r * 0.3}" r="${r * 0.13}" fill="#ef9a9a" opacity="0.7"/>
    <circle cx="${x + r * 0.6}" cy="${y + r * 0.3}" r="${r * 0.13}" fill="#ef9a9a" opacity="0.7"/>
    ${mouth}`
}

// A quaver: head, stem and flag, with a number on its head.
function note(x, y, n, colour, size = 1) {
  const r = 44 * size
  return `<g>
    <ellipse cx="${x}" cy="${y}" rx="${r * 1.2}" ry="${r}" fill="${colour}" transform="rotate(-20 ${x} ${y})"/>
    <rect x="${x + r * 1.02}" y="${y - r * 4}" width="${r * 0.22}" height="${r * 4}" fill="${colour}"/>
    <path d="M ${x + r * 1.2} ${y - r * 4} C ${x + r * 2.2} ${y - r * 3.4} ${x + r * 2.4} ${y - r * 2.6} ${x + r * 1.9} ${y - r * 1.9}
             C ${x + r * 2} ${y - r * 2.6} ${x + r * 1.7} ${y - r * 3} ${x + r * 1.2} ${y - r * 3.1} Z" fill="${colour}"/>
    ${text(x, y + r * 0.38, r * 1.05, String(n), { fill: '#ffffff' })}
  </g>`
}

function pencil(x, y, angle, length = 520, body = '#fbc02d') {
  const w = 64
  return `<g transform="translate(${x} ${y}) rotate(${angle})">
    <rect x="0" y="${-w / 2}" width="${length}" height="${w}" fill="${body}" stroke="#8d6e00" stroke-width="4"/>
    <rect x="0" y="${-w / 6}" width="${length}" height="${w / 3}" fill="#ffffff" opacity="0.25"/>
    <rect x="${length}" y="${-w / 2}" width="46" height="${w}" fill="#bdbdbd" stroke="#757575" stroke-width="4"/>
    <rect x="${length + 46}" y="${-w / 2}" width="40" height="${w}" rx="14" fill="#f48fb1" stroke="#c2185b" stroke-width="4"/>
    <path d="M 0 ${-w / 2} L -110 0 L 0 ${w / 2} Z" fill="#ffe0b2" stroke="#8d6e00" stroke-width="4"/>
    <path d="M -72 ${-w / 2 + 19} L -110 0 L -72 ${w / 2 - 19} Z" fill="#37474f"/>
  </g>`
}

function cube(x, y, s, top, left, right, letter) {
  const h = s * 0.5
  return `<g>
    <path d="M ${x} ${y} L ${x + s} ${y + h} L ${x} ${y + 2 * h} L ${x - s} ${y + h} Z" fill="${top}" stroke="#37474f" stroke-width="5" stroke-linejoin="round"/>
    <path d="M ${x - s} ${y + h} L ${x} ${y + 2 * h} L ${x} ${y + 2 * h + s} L ${x - s} ${y + h + s} Z" fill="${left}" stroke="#37474f" stroke-width="5" stroke-linejoin="round"/>
    <path d="M ${x + s} ${y + h} L ${x} ${y + 2 * h} L ${x} ${y + 2 * h + s} L ${x + s} ${y + h + s} Z" fill="${right}" stroke="#37474f" stroke-width="5" stroke-linejoin="round"/>
    ${text(x - s / 2, y + h + s * 0.75, s * 0.55, letter, { fill: '#ffffff' })}
  </g>`
}

function limb(x1, y1, x2, y2, x3, y3, colour, width = 34) {
  return `<path d="M ${x1} ${y1} L ${x2} ${y2} L ${x3} ${y3}" stroke="${colour}" stroke-width="${width}"
    fill="none" stroke-linecap="round" stroke-linejoin="round"/>`
}

const pictures = {
  'compter3.jpg': page(
    '#e3f2fd',
    "Compter jusqu'à 3",
    `<path d="M 0 640 Q 512 560 1024 640 L 1024 858 L 0 858 Z" fill="#c8e6c9"/>
     ${apple(222, 360)} ${apple(512, 360)} ${apple(802, 360)}
     ${numberBadge(222, 590, 1, '#1976d2')} ${numberBadge(512, 590, 2, '#43a047')} ${numberBadge(802, 590, 3, '#fb8c00')}
     ${text(512, 800, 150, '3', { fill: '#e53935' })}`,
  ),

  'constellation6.jpg': page(
    '#fff8e1',
    "Constellation jusqu'à 6",
    `<g transform="rotate(-8 420 430)">
       <rect x="170" y="180" width="500" height="500" rx="80" fill="#ffffff" stroke="#455a64" stroke-width="14"/>
       ${[
         [300, 300],
         [300, 430],
         [300, 560],
         [540, 300],
         [540, 430],
         [540, 560],
       ]
         .map(([cx, cy]) => `<circle cx="${cx}" cy="${cy}" r="52" fill="#d32f2f"/>`)
         .join('')}
     </g>
     <circle cx="820" cy="330" r="120" fill="#1976d2"/>
     ${text(820, 385, 160, '6', { fill: '#ffffff' })}
     ${[0, 1, 2, 3, 4, 5].map((i) => `<circle cx="${725 + (i % 3) * 95}" cy="${610 + Math.floor(i / 3) * 95}" r="34" fill="#fbc02d" stroke="#f57f17" stroke-width="5"/>`).join('')}`,
  ),

  'comptine3.jpg': page(
    '#f3e5f5',
    "Comptine jusqu'à 3",
    `<path d="M 0 720 Q 512 650 1024 720 L 1024 858 L 0 858 Z" fill="#e1bee7"/>
     <rect x="170" y="560" width="200" height="230" rx="70" fill="#ff7043"/>
     ${face(270, 440, 130, { singing: true })}
     ${note(520, 470, 1, '#1976d2')} ${note(690, 360, 2, '#43a047')} ${note(860, 250, 3, '#e53935')}
     <path d="M 420 420 q 30 -20 0 -40 M 445 445 q 45 -30 0 -70" stroke="#7b1fa2" stroke-width="10" fill="none" stroke-linecap="round"/>
     ${text(690, 660, 92, '1, 2, 3 !', { fill: '#6a1b9a' })}`,
  ),

  'comptine10.jpg': page(
    '#e0f7fa',
    "Comptine jusqu'à 10",
    `${[0, 1, 2, 3, 4].map((i) => `<line x1="60" y1="${430 + i * 50}" x2="964" y2="${430 + i * 50}" stroke="#90a4ae" stroke-width="5"/>`).join('')}
     ${Array.from({ length: 10 }, (_, i) =>
       note(
         110 + i * 88,
         630 - i * 22,
         i + 1,
         ['#e53935', '#fb8c00', '#fdd835', '#43a047', '#00897b', '#1e88e5', '#3949ab', '#8e24aa', '#d81b60', '#6d4c41'][i],
         0.8,
       ),
     ).join('')}
     ${face(170, 190, 95, { singing: true, hair: '#212121' })}
     ${text(620, 230, 96, '1 … 10', { fill: '#00695c' })}`,
  ),

  'ecrire_prenom.jpg': page(
    '#fffde7',
    'Je sais écrire mon prénom',
    `<g transform="rotate(-4 512 430)">
       <rect x="110" y="130" width="804" height="600" rx="18" fill="#ffffff" stroke="#b0bec5" stroke-width="6"/>
       ${[0, 1, 2, 3, 4, 5].map((i) => `<line x1="150" y1="${250 + i * 90}" x2="874" y2="${250 + i * 90}" stroke="#90caf9" stroke-width="4"/>`).join('')}
       <line x1="210" y1="150" x2="210" y2="710" stroke="#ef9a9a" stroke-width="5"/>
       ${text(520, 520, 250, 'Léa', { fill: '#1565c0', style: 'italic' })}
     </g>
     ${pencil(770, 560, -40, 360)}`,
  ),

  'tenir_crayon.jpg': page(
    '#e8f5e9',
    'Je sais tenir un crayon',
    `<path d="M 140 780 C 260 690 420 660 520 560" stroke="#1e88e5" stroke-width="10" fill="none" stroke-linecap="round" stroke-dasharray="2 24"/>
     ${pencil(300, 700, -50, 560)}
     <g>
       <path d="M 470 360 C 560 300 720 320 800 400 C 880 480 870 600 780 650 C 690 700 560 680 500 620
                C 450 570 420 420 470 360 Z" fill="${SKIN}" stroke="${SKIN_LINE}" stroke-width="8"/>
       <path d="M 500 400 C 440 390 390 430 400 480 C 410 520 470 520 520 500" fill="${SKIN}" stroke="${SKIN_LINE}" stroke-width="8"/>
       <path d="M 560 560 C 510 590 470 630 500 670 C 530 700 590 670 620 630" fill="${SKIN}" stroke="${SKIN_LINE}" stroke-width="8"/>
       <path d="M 640 420 C 680 440 700 470 700 500 M 660 520 C 700 540 720 570 715 600" stroke="${SKIN_LINE}" stroke-width="7" fill="none" stroke-linecap="round"/>
       <rect x="760" y="470" width="240" height="190" rx="60" fill="#ff7043" transform="rotate(20 880 560)"/>
     </g>`,
  ),

  'cubes.jpg': page(
    '#fce4ec',
    "J'empile des cubes",
    `<rect x="0" y="760" width="1024" height="98" fill="#d7ccc8"/>
     ${cube(512, 520, 120, '#ef9a9a', '#e53935', '#c62828', 'A')}
     ${cube(512, 355, 120, '#90caf9', '#1e88e5', '#1565c0', 'B')}
     ${cube(512, 190, 120, '#fff59d', '#fdd835', '#f9a825', 'C')}
     ${cube(512, 25, 120, '#a5d6a7', '#43a047', '#2e7d32', 'D')}
     ${cube(210, 600, 80, '#ce93d8', '#8e24aa', '#6a1b9a', '')}
     ${cube(820, 600, 80, '#ffcc80', '#fb8c00', '#e65100', '')}`,
  ),

  'sauter_obstacle.jpg': page(
    '#e1f5fe',
    'Sauter un obstacle',
    `<circle cx="880" cy="140" r="70" fill="#ffeb3b"/>
     <rect x="0" y="700" width="1024" height="158" fill="#81c784"/>
     <path d="M 90 690 Q 470 60 900 690" stroke="#0288d1" stroke-width="10" fill="none" stroke-dasharray="26 22" stroke-linecap="round"/>
     <rect x="340" y="540" width="26" height="180" fill="#6d4c41"/>
     <rect x="640" y="540" width="26" height="180" fill="#6d4c41"/>
     <rect x="320" y="520" width="366" height="46" rx="10" fill="#ffffff" stroke="#c62828" stroke-width="6"/>
     ${[0, 1, 2, 3].map((i) => `<rect x="${352 + i * 84}" y="522" width="42" height="42" fill="#e53935"/>`).join('')}
     ${limb(470, 390, 390, 330, 350, 250, SKIN)}
     ${limb(550, 390, 630, 320, 660, 240, SKIN)}
     ${limb(490, 470, 410, 470, 380, 410, '#3949ab', 38)}
     ${limb(535, 470, 620, 450, 660, 390, '#3949ab', 38)}
     <ellipse cx="372" cy="402" rx="36" ry="22" fill="#d32f2f"/>
     <ellipse cx="668" cy="382" rx="36" ry="22" fill="#d32f2f"/>
     <rect x="455" y="360" width="110" height="130" rx="40" fill="#ffb300"/>
     ${face(510, 285, 78)}`,
  ),

  'ecrire_jusqua_3.jpg': page(
    '#fff3e0',
    "J'écris les chiffres jusqu'à 3",
    `<rect x="90" y="110" width="844" height="620" rx="30" fill="#8d6e63"/>
     <rect x="130" y="150" width="764" height="540" rx="14" fill="#2e7d32"/>
     ${text(250, 540, 330, '1', { fill: '#ffffff', weight: 'normal' })}
     ${text(512, 540, 330, '2', { fill: '#fff59d', weight: 'normal' })}
     ${text(774, 540, 330, '3', { fill: '#b3e5fc', weight: 'normal' })}
     <path d="M 180 620 L 844 620" stroke="#ffffff" stroke-width="6" opacity="0.5" stroke-dasharray="18 16"/>
     <rect x="700" y="745" width="170" height="46" rx="18" fill="#ffffff" stroke="#bdbdbd" stroke-width="5" transform="rotate(-12 785 768)"/>`,
  ),
}

export { pictures }
