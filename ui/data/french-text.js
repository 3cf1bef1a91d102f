// Small rules of written French for the texts the page builds around a name
// or a month.
import { schoolMonths } from './skill-tree-model.js'

// With the ligatures, which NFD leaves whole.
const vowels = 'aeiouyœæ'

// The letters of `text` from its start, lower-case and without accents ("Éloïse"
// gives "eloise").
function plainLetters(text) {
  return String(text ?? '')
    .trimStart()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
}

// Whether "de" is elided before `word`: before a vowel and before
// h, which is mute in almost every first name ("d'Hugo", "d'Hélène"). A "y"
// followed by a vowel is a consonant ("de Yanis", "de Yasmine"), before a
// consonant a vowel ("d'Yves").
export function elidesBefore(word) {
  const [first = '', second = ''] = plainLetters(word)
  if (first === 'h') return true
  if (first === 'y') return second !== '' && !vowels.includes(second)
  return first !== '' && vowels.includes(first)
}

// "de" before `word`, elided where French elides it: "de Zoé", "d'Adam".
export function deBefore(word) {
  return elidesBefore(word) ? `d'${String(word).trimStart()}` : `de ${word}`
}

// A month of the school year as it is written inside a sentence, without its
// capital ("en octobre"). A text that is not one of the twelve months is
// left as it was stored.
export function monthInSentence(month) {
  const text = String(month ?? '')
  return schoolMonths.includes(text) ? text.toLocaleLowerCase('fr') : text
}
