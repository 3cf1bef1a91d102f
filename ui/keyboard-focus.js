// Where the teacher's keys go after she leaves a field: to what she pressed,
// to what it opened, or nowhere; never back into the field she left.
//
// A button, a link or a list entry pressed with the mouse takes the keyboard,
// as everywhere else on this desktop. WebKit leaves the keyboard where it was
// (its habit on the Mac), so a teacher who pressed "Statistiques de l'élève"
// and typed at once typed into the "Bilan" she had left. A press that a
// component cancels keeps the keyboard where it is (the component says so),
// and so do the editor's own toolbar buttons, which act on the editor's text.
//
// An editor that loses the keyboard to something that is not itself gives up
// its caret too. WebKit types into the selection of the page even when no
// field has the keyboard (a dialog opening takes it from everything for a
// moment), and then hands the keyboard back to that editor: the letters typed
// right after "Renommer" or "Supprimer" went into the "Bilan", each one at a
// caret the editor put back where it no longer was. The window losing the
// keyboard to another program keeps the caret where it is.
const pressable = 'button, a[href], [role=button], [tabindex]'

export function guardKeyboardFocus(target = window) {
  target.addEventListener('mousedown', (event) => {
    if (!event.isTrusted || event.button !== 0 || event.defaultPrevented) return
    const element = event.target instanceof Element ? event.target.closest(pressable) : null
    if (!element || element.tabIndex < 0 || element.closest('.q-editor') || element.isContentEditable) return
    if (element.matches('input, textarea, select')) return
    if (document.activeElement !== element) element.focus({ preventScroll: true })
  })
  target.addEventListener(
    'focusout',
    (event) => {
      const editor =
        event.target instanceof Element && event.target.isContentEditable
          ? event.target.closest('[contenteditable]')
          : null
      if (!editor || (event.relatedTarget instanceof Node && editor.contains(event.relatedTarget))) return
      // The window itself losing the keyboard (another program, Alt+Tab)
      // keeps the caret for when the teacher comes back.
      if (!document.hasFocus()) return
      const selection = document.getSelection()
      if (selection?.rangeCount && editor.contains(selection.anchorNode)) selection.removeAllRanges()
    },
    true,
  )
}
