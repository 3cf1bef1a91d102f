// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, withDirectives } from 'vue'
import { mount } from '@vue/test-utils'
import mitt from 'mitt'
import { useBusDialog } from '../../../ui/composables/use-bus-dialog.js'
import { vTakeKeyboard } from '../../../ui/composables/take-keyboard.js'

// A dialog reduced to what the composable gives it, its field a plain input
// drawn while the dialog is open and holding a name to edit.
let dialog
let emitter
let wrapper

function mountDialog(onOpen) {
  emitter = mitt()
  const Dialog = defineComponent({
    setup() {
      dialog = useBusDialog('open-it', onOpen)
      return () => (dialog.open.value ? withDirectives(h('input', { value: 'Alice' }), [[vTakeKeyboard, 'end']]) : h('span'))
    },
  })
  wrapper = mount(Dialog, { attachTo: document.body, global: { provide: { emitter } } })
}

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

describe('useBusDialog', () => {
  it('opens on its event, its field takes the keyboard as it is drawn, and it stops listening once unmounted', async () => {
    // No time passes: the letters typed right after the click that asked
    // for the dialog must find its field ready, caret after the name.
    vi.useFakeTimers()
    mountDialog()
    emitter.emit('open-it')
    expect(dialog.open.value).toBe(true)
    await nextTick()
    expect(document.activeElement).toBe(wrapper.element)
    expect(wrapper.element.selectionStart).toBe('Alice'.length)

    dialog.close()
    wrapper.unmount()
    emitter.emit('open-it')
    expect(dialog.open.value).toBe(false)
    wrapper = null
  })

  it('runs one action at a time and is free again after a failure', async () => {
    mountDialog()
    let finish
    const first = dialog.run(() => new Promise((resolve) => (finish = resolve)))
    expect(dialog.busy.value).toBe(true)
    const second = vi.fn()
    expect(await dialog.run(second)).toBeUndefined()
    expect(second).not.toHaveBeenCalled()
    finish('done')
    expect(await first).toBe('done')
    expect(dialog.busy.value).toBe(false)

    await expect(dialog.run(() => Promise.reject(new Error('refused')))).rejects.toThrow('refused')
    expect(dialog.busy.value).toBe(false)
    expect(await dialog.run(() => 'again')).toBe('again')
  })
})
