// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Quasar } from 'quasar'
import { createPinia, setActivePinia } from 'pinia'
import PictureGalleryDialog from '../../../ui/components/PictureGalleryDialog.vue'
import { filterPictures, normalizeSearchText } from '../../../ui/components/picture-search.js'
import { builtinPictures, useMediaStore } from '../../../ui/data/media-store.js'
import { waitFor } from '../data/data-test-kit.js'

const titles = (pictures) => Object.values(pictures).map((p) => p.title)
const all = titles(builtinPictures)
const [compter3, constellation6, comptine3, comptine10, prenom, crayon, cubes, obstacle, chiffres3] = all

describe('gallery search', () => {
  it.each([
    ['écri', [prenom, crayon, chiffres3]],
    ['ÉCRI', [prenom, crayon, chiffres3]],
    ['ecri', [prenom, crayon, chiffres3]],
    ["jusqu'à 3", [compter3, comptine3, chiffres3]],
    ["J'écris", [chiffres3]],
    ['J’écris', [chiffres3]],
    ['obstacle crayon', []],
    ['   ', all],
    ["'", all],
    ['', all],
    [null, all],
    ['motricite', [obstacle]],
    ['MATH', [compter3, constellation6, comptine3, comptine10, chiffres3]],
    // Words may match different fields of the same picture.
    ['cubes manipulation', [cubes]],
    ['numérique 10', [comptine10]],
    // A part of a word is enough.
    ['stell', [constellation6]],
    ['chiffres   jusqua', [chiffres3]],
  ])('"%s" shows %j', (search, expected) => {
    expect(titles(filterPictures(builtinPictures, search))).toEqual(expected)
  })

  it('normalises away case, accents, apostrophes and punctuation', () => {
    expect(normalizeSearchText("J'écris les chiffres jusqu'à 3")).toBe('jecris les chiffres jusqua 3')
    expect(normalizeSearchText('  Mathématiques, œuf !  ')).toBe('mathematiques uf')
    expect(normalizeSearchText(undefined)).toBe('')
  })
})

describe('PictureGalleryDialog', () => {
  let wrapper
  let events
  beforeAll(async () => {
    setActivePinia(createPinia())
    await useMediaStore().updatePicturesPath()
  })
  afterEach(() => {
    wrapper?.unmount()
    document.body.innerHTML = ''
  })

  async function open(props = {}) {
    events = []
    const record = (name) => (value) => events.push(value === undefined ? [name] : [name, value])
    wrapper = mount(PictureGalleryDialog, {
      props: {
        showed: true,
        ...props,
        'onUpdate:showed': record('update:showed'),
        'onUpdate:modelValue': record('update:modelValue'),
        onValid: record('valid'),
        onCancel: record('cancel'),
      },
      attachTo: document.body,
      global: { plugins: [Quasar] },
    })
    await nextTick()
    await nextTick()
  }

  const cards = () => [...document.body.querySelectorAll('[data-testid=gallery-card]')]
  const shownTitles = () => cards().map((c) => c.querySelector('.ellipsis').textContent.trim())
  const search = () => wrapper.findComponent({ name: 'QInput' }).props('modelValue')
  const chip = (card, tag) => [...card.querySelectorAll('[data-testid=gallery-tag]')].find((c) => c.textContent.trim() === tag)
  const button = (label) => [...document.body.querySelectorAll('.q-btn')].find((b) => b.textContent.includes(label))
  async function typeSearch(text) {
    wrapper.findComponent({ name: 'QInput' }).vm.$emit('update:modelValue', text)
    await nextTick()
  }
  async function click(el) {
    el.click()
    await nextTick()
  }

  it('shows the nine pictures in order, each from its reduced copy, with its title and tags', async () => {
    await open()
    expect(shownTitles()).toEqual(all)
    const first = cards()[0]
    expect(first.querySelector('img').getAttribute('src')).toMatch(/^asset:\/\/localhost\/.*%2Fpublic%2Fskills%2Fthumbs%2Fcompter3\.jpg$/)
    expect(first.querySelector('img').getAttribute('alt')).toBe(compter3)
    expect([...first.querySelectorAll('[data-testid=gallery-tag]')].map((c) => c.textContent.trim())).toEqual(['compter', 'mathématiques'])
  })

  it('adds a tag to the search once, keeps the words typed, and never selects the card', async () => {
    await open()
    await click(chip(cards()[0], 'mathématiques'))
    expect(search()).toBe('mathématiques')
    expect(shownTitles()).toEqual([compter3, constellation6, comptine3, comptine10, chiffres3])
    await click(chip(cards()[1], 'mathématiques'))
    expect(search()).toBe('mathématiques')

    await typeSearch('Mathematiques ')
    await click(chip(cards()[0], 'mathématiques'))
    expect(search()).toBe('Mathematiques ')

    await typeSearch(' Compter ')
    await click(chip(cards()[0], 'mathématiques'))
    expect(search()).toBe('Compter mathématiques')
    expect(shownTitles()).toEqual([compter3])

    // The clear button leaves no value at all.
    await typeSearch(null)
    expect(shownTitles()).toEqual(all)
    await click(chip(cards()[6], 'manipulation'))
    expect(search()).toBe('manipulation')

    expect(events).toEqual([])
    expect(document.body.querySelector('.picture-gallery__card--selected')).toBeNull()
  })

  it('selects on click at once; "Valider" closes, gives the key and confirms, in this order', async () => {
    await open()
    expect(button('Valider').hasAttribute('disabled')).toBe(true)
    const key = '24ca7abf-341b-4651-8e55-3d965821917e'
    await click(cards()[7])
    expect(events).toEqual([['update:modelValue', key]])
    expect(cards()[7].classList.contains('picture-gallery__card--selected')).toBe(true)
    expect(button('Valider').hasAttribute('disabled')).toBe(false)

    events.length = 0
    await click(button('Valider'))
    expect(events).toEqual([['update:showed', false], ['update:modelValue', key], ['valid']])
  })

  it('"Annuler" and the close button only close; a key set by the parent becomes the selection', async () => {
    const key = '596d7313-b071-4d92-86e9-f6c66617ca84'
    await open({ modelValue: key })
    expect(cards()[4].classList.contains('picture-gallery__card--selected')).toBe(true)
    await click(button('Annuler'))
    expect(events).toEqual([['update:showed', false], ['cancel']])

    events.length = 0
    // The title bar's button closes its dialog on the next macrotask.
    await click(document.body.querySelector('[data-testid=picture-gallery] [data-testid=dialog-close]'))
    await waitFor(() => events.length > 0)
    expect(events).toEqual([['update:showed', false]])

    await wrapper.setProps({ modelValue: '' })
    expect(document.body.querySelector('.picture-gallery__card--selected')).toBeNull()
    expect(button('Valider').hasAttribute('disabled')).toBe(true)
  })
})
