import { inject, onUnmounted, ref } from 'vue'

// A dialog opened by an event of the page's bus (`emitter`): the open flag,
// the listener taken off when the component goes, and a guard that runs the
// dialog's action once at a time.
//
//   const { open, busy, run } = useBusDialog('edit-x', openDialog)
//
// `onOpen` receives the event's payload after the dialog is open.
//
// A dialog's field takes the keyboard as soon as the dialog is asked for
// (`v-take-keyboard`, composables/take-keyboard.js), not once its opening
// transition has ended: a teacher who types at once keeps every letter.
export function useBusDialog(eventName, onOpen) {
  const emitter = inject('emitter')
  const open = ref(false)
  const busy = ref(false)

  function show(payload) {
    open.value = true
    onOpen?.(payload)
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

  return { open, busy, run, close: () => (open.value = false) }
}
