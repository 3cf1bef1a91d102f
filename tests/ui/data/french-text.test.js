import { describe, expect, it } from 'vitest'
import { deBefore, monthInSentence } from '../../../ui/data/french-text.js'

describe('deBefore', () => {
  it.each([
    ['Adam David', "d'Adam David"],
    ['Éloïse', "d'Éloïse"],
    ['Ève', "d'Ève"],
    ['Ugo', "d'Ugo"],
    ['Inès', "d'Inès"],
    ['Œdipe', "d'Œdipe"],
    ['Hugo', "d'Hugo"],
    ['hélène', "d'hélène"],
    ['Yves', "d'Yves"],
    ['Yanis', 'de Yanis'],
    ['Zoé', 'de Zoé'],
    ['Lucas', 'de Lucas'],
    ['octobre', "d'octobre"],
    ['mai', 'de mai'],
    ['42', 'de 42'],
    ['', 'de '],
  ])('%s → %s', (word, text) => {
    expect(deBefore(word)).toBe(text)
  })
})

describe('monthInSentence', () => {
  it.each([
    ['Octobre', 'octobre'],
    ['Décembre', 'décembre'],
    ['Août', 'août'],
    ['', ''],
    ['Période 2', 'Période 2'],
  ])('%s → %s', (month, text) => {
    expect(monthInSentence(month)).toBe(text)
  })
})
