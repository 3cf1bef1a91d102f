// The window's questions to its page about the input it handed over and the
// writes still on their way (src/shell/input_order.cpp). The native side calls
// this file as a function with one JSON value, { ask }, and reads the JSON text
// it answers:
//   "seen"     -> { keys, clicks }: the keys released and the mouse buttons
//                 pressed or released that the page has received
//                 (src/shell/bridge.js); null on a page that is not ours;
//   "settled"  -> true once the writes the page registered are done.
;(async function (question) {
  'use strict'
  const internals = window.__VELMORA_INTERNALS__
  if (question.ask === 'seen') return JSON.stringify(internals?.inputSeen ? internals.inputSeen() : null)
  if (question.ask === 'settled') {
    if (internals?.settled) await internals.settled()
    return JSON.stringify(true)
  }
  return JSON.stringify({ unknown: question.ask })
})
