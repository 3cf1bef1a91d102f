// `v-take-keyboard` on a field of a dialog: the field takes the keyboard as
// soon as it is drawn, in the same turn as the click that asked for the
// dialog, so that every letter the teacher types at once lands in it. The
// component library focuses a dialog's field only once the dialog's opening
// transition has ended, and the letters typed meanwhile were lost. It is
// taken again once the turn's updates are done: a menu closed by the same
// click gives the keyboard back to its button meanwhile. With the value
// "end", the caret goes after the text the field holds (a name to edit).
export const vTakeKeyboard = {
  mounted(el, binding) {
    const take = () => {
      const field = el.matches('input, textarea') ? el : el.querySelector('textarea, input')
      if (!field || !field.isConnected || document.activeElement === field) return
      field.focus({ preventScroll: true })
      if (binding.value === 'end') field.setSelectionRange(field.value.length, field.value.length)
    }
    take()
    Promise.resolve().then(take)
  },
}
