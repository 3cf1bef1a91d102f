import { inject, onUnmounted, ref } from 'vue'

// A dialog opened by an event of the page's bus (`emitter`): the open flag,
// the listener taken off when the component goes, the field to focus once the
// dialog has appeared, and a guard that runs the dialog's action once at a time.
//
//   const { open, busy, fieldRef, focusField, run } = useBusDialog('edit-x', openDialog)
//
// `onOpen` receives the event's payload after the dialog is open; it calls
// `focusField()` itself when the field is ready (at once or after a load).
export function useBusDialog(eventName, onOpen) {
  const emitter = inject('emitter')
  const open = ref(false)
  const busy = ref(false)
  const fieldRef = ref(null)

  function show(payload) {
    open.value = true
    onOpen?.(payload)
  }

  // The dialog's transition must have ended before its field takes the focus.
  function focusField() {
    setTimeout(() => fieldRef.value?.focus(), 200)
  }

  // Runs `action` unless one is running; `busy` holds while it runs and is
  // released whatever its outcome. Answers what the action answered.
  async function run(action) {
    if (busy.value) return undefined
    busy.value = true
    try {
      return await action()
    } finally {
      busy.value = false
    }
  }

  emitter.on(eventName, show)
  onUnmounted(() => emitter.off(eventName, show))

  return { open, busy, fieldRef, focusField, run, close: () => (open.value = false) }
}
