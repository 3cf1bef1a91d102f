// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Quasar } from 'quasar'
import { createPinia, setActivePinia } from 'pinia'
import PictureLoader from '../../../ui/components/PictureLoader.vue'
import { DataFiles } from '../../../ui/data/data-files.js'
import { useMediaStore } from '../../../ui/data/media-store.js'

// The field's import goes through the native file chooser and copy_picture,
// which only the real window has: see tests/e2e/picture-field.test.js. Here:
// what the field shows for each kind of value, the gallery pick, removal and
// a picture that cannot be shown.
let media
let wrapper
let events
beforeAll(async () => {
  setActivePinia(createPinia())
  media = useMediaStore()
  await media.updatePicturesPath()
  DataFiles.setDataPath('/srv/ecole/donnees')
})
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

async function mountField(props = {}) {
  events = []
  const record = (name) => (value) => events.push(value === undefined ? [name] : [name, value])
  wrapper = mount(PictureLoader, {
    props: { label: 'Ajouter une image', ...props, 'onUpdate:modelValue': record('update:modelValue'), onChange: record('change') },
    attachTo: document.body,
    global: { plugins: [Quasar] },
  })
  await nextTick()
}

const find = (css) => document.body.querySelector(css)
const buttons = () => [...document.body.querySelectorAll('.picture-loader .q-btn')].map((b) => b.textContent.trim())
const image = () => find('[data-testid=picture-image]')
async function click(el) {
  el.click()
  await nextTick()
}

describe('PictureLoader', () => {
  it.each([
    { value: '', gallery: true, buttons: ['add_photo_alternateAjouter une photo', "add_photo_alternateGallerie d'images"], src: null },
    { value: undefined, gallery: false, buttons: ['add_photo_alternateAjouter une photo'], src: null },
    // A key the catalogue does not hold: the caption alone.
    { value: '00000000-0000-4000-8000-000000000000', gallery: true, buttons: [], src: null },
    {
      value: 'pictures/0b7e2c4a-9d1f-4a3e-8c5b-6f2a1d0e9c87.JPG',
      gallery: true,
      buttons: [],
      src: 'asset://localhost/' + encodeURIComponent('/srv/ecole/donnees/pictures/0b7e2c4a-9d1f-4a3e-8c5b-6f2a1d0e9c87.JPG'),
    },
    {
      value: '24ca7abf-341b-4651-8e55-3d965821917e',
      gallery: false,
      buttons: [],
      src: () => 'asset://localhost/' + encodeURIComponent(media.picturesList['24ca7abf-341b-4651-8e55-3d965821917e'].path),
    },
  ])('value $value, gallery $gallery', async ({ value, gallery, buttons: expected, src }) => {
    await mountField({ modelValue: value, gallery })
    expect(find('.picture-loader label').textContent).toBe('Ajouter une image')
    expect(buttons()).toEqual(expected)
    expect(image()?.getAttribute('src') ?? null).toBe(typeof src === 'function' ? src() : src)
    expect(wrapper.findComponent({ name: 'PictureGalleryDialog' }).exists()).toBe(gallery)
  })

  it('takes a picture from the gallery: the key, then change', async () => {
    await mountField()
    await click([...document.body.querySelectorAll('.q-btn')].find((b) => b.textContent.includes("Gallerie d'images")))
    await nextTick()
    const card = [...document.body.querySelectorAll('[data-testid=gallery-card]')].find((c) => c.textContent.includes('Sauter un obstacle'))
    await click(card)
    await click([...document.body.querySelectorAll('.q-dialog .q-btn')].find((b) => b.textContent.includes('Valider')))
    expect(events).toEqual([['update:modelValue', '24ca7abf-341b-4651-8e55-3d965821917e'], ['change']])
  })

  it('keeps the reference of a picture it cannot show, offers its removal, and the file is left alone', async () => {
    const reference = 'pictures/5d0b8f0e-3c61-4f3a-9a43-2b8e7f1c6d55.jpg'
    await mountField({ modelValue: reference, filters: ['grayscale'] })
    expect(image().classList.contains('grayscale')).toBe(true)
    image().dispatchEvent(new Event('error'))
    await nextTick()

    expect(image()).toBeNull()
    expect(find('[data-testid=picture-missing]').textContent).toContain('Image introuvable')
    expect(events).toEqual([])

    await click(find('[data-testid=picture-remove]'))
    expect(events).toEqual([['update:modelValue', ''], ['change']])
    await wrapper.setProps({ modelValue: '' })
    expect(find('[data-testid=picture-missing]')).toBeNull()
    expect(buttons()).toContain('add_photo_alternateAjouter une photo')
  })

  it("after a picture it could not show, shows the next value's picture", async () => {
    await mountField({ modelValue: 'pictures/5d0b8f0e-3c61-4f3a-9a43-2b8e7f1c6d55.jpg' })
    image().dispatchEvent(new Event('error'))
    await nextTick()
    await wrapper.setProps({ modelValue: 'b06ed750-60dd-479e-8045-994b5b889b04' })
    expect(find('[data-testid=picture-missing]')).toBeNull()
    expect(image().getAttribute('src')).toContain('cubes.jpg')
  })

  it.each([
    {
      when: 'its value is set again',
      showAgain: async (reference) => {
        await wrapper.setProps({ modelValue: 'b06ed750-60dd-479e-8045-994b5b889b04' })
        await wrapper.setProps({ modelValue: reference })
      },
    },
    { when: 'the page is visible again', showAgain: () => document.dispatchEvent(new Event('visibilitychange')) },
    { when: 'the window has the focus again', showAgain: () => window.dispatchEvent(new Event('focus')) },
  ])('tries a missing picture again when $when', async ({ showAgain }) => {
    const reference = 'pictures/5d0b8f0e-3c61-4f3a-9a43-2b8e7f1c6d55.jpg'
    await mountField({ modelValue: reference })
    image().dispatchEvent(new Event('error'))
    await nextTick()
    expect(find('[data-testid=picture-missing]')).not.toBeNull()
    await showAgain(reference)
    await nextTick()
    expect(find('[data-testid=picture-missing]')).toBeNull()
    expect(image().getAttribute('src')).toContain(encodeURIComponent('5d0b8f0e-3c61-4f3a-9a43-2b8e7f1c6d55.jpg'))
    // Still missing: the placeholder comes back, the reference stays.
    image().dispatchEvent(new Event('error'))
    await nextTick()
    expect(find('[data-testid=picture-missing]')).not.toBeNull()
    expect(events).toEqual([])
  })
})
