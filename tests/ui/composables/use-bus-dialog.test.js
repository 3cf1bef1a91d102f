// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import mitt from 'mitt'
import { useBusDialog } from '../../../ui/composables/use-bus-dialog.js'

// A dialog reduced to what the composable gives it, its field a plain input.
let dialog
let emitter
let wrapper

function mountDialog(onOpen) {
  emitter = mitt()
  const Dialog = defineComponent({
    setup() {
      dialog = useBusDialog('open-it', onOpen)
      return () => h('input', { ref: dialog.fieldRef })
    },
  })
  wrapper = mount(Dialog, { attachTo: document.body, global: { provide: { emitter } } })
}

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

describe('useBusDialog', () => {
  it('opens on its event, focuses the field 200 ms after asking, and stops listening once unmounted', () => {
    vi.useFakeTimers()
    mountDialog(() => dialog.focusField())
    emitter.emit('open-it')
    expect(dialog.open.value).toBe(true)
    vi.advanceTimersByTime(199)
    expect(document.activeElement).not.toBe(wrapper.element)
    vi.advanceTimersByTime(1)
    expect(document.activeElement).toBe(wrapper.element)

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
