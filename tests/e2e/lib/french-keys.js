// French typed with real keys, as on a French keyboard: é è à ç ù on keys of
// their own, and the circumflex and diaeresis letters (ê ô î â û ë ï) with the
// dead key before the bare letter. Each keysym needed is put once on a spare
// key code of the display (`build/velmora_key_map`), so xdotool presses it
// as it presses a plain letter (an XTEST press); the scratch key code xdotool
// otherwise maps and maps back around each press lost letters in a slow
// client.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { repoRoot } from './app.js'
import { xdotool } from './xdotool.js'

const ownKeys = { é: 'eacute', è: 'egrave', à: 'agrave', ç: 'ccedilla', ù: 'ugrave', É: 'Eacute', À: 'Agrave' }
const deadKeys = {
  ê: ['dead_circumflex', 'e'],
  ô: ['dead_circumflex', 'o'],
  î: ['dead_circumflex', 'i'],
  â: ['dead_circumflex', 'a'],
  û: ['dead_circumflex', 'u'],
  ë: ['dead_diaeresis', 'e'],
  ï: ['dead_diaeresis', 'i'],
}
const punctuation = {
  ' ': 'space',
  "'": 'apostrophe',
  ',': 'comma',
  '.': 'period',
  ';': 'semicolon',
  ':': 'colon',
  '?': 'question',
  '!': 'exclam',
  '-': 'minus',
  '/': 'slash',
  '(': 'parenleft',
  ')': 'parenright',
}

let mapped = false
// Puts every keysym the French text needs on a key of its own, once a display.
export function mapFrenchKeys() {
  if (mapped) return
  const keysyms = [...Object.values(ownKeys), 'dead_circumflex', 'dead_diaeresis', 'dead_acute', 'dead_grave', 'Multi_key']
  execFileSync(join(repoRoot, 'build', 'velmora_key_map'), keysyms, { stdio: 'ignore' })
  mapped = true
}

// The keys a teacher presses for `text`, as xdotool keysym names.
export function frenchKeys(text) {
  const keys = []
  for (const c of text) {
    if (deadKeys[c]) keys.push(...deadKeys[c])
    else if (ownKeys[c]) keys.push(ownKeys[c])
    else if (punctuation[c]) keys.push(punctuation[c])
    else if (/^[A-Za-z0-9]$/.test(c)) keys.push(c)
    else throw new Error(`no key for ${JSON.stringify(c)}`)
  }
  return keys
}

// Types `text` with real keys, `delay` ms between them.
export function typeFrench(text, delay = 33) {
  mapFrenchKeys()
  xdotool('key', '--delay', String(delay), ...frenchKeys(text))
}
