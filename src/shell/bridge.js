// The bridge object every page of the application receives before its own
// scripts run: window.__VELMORA_INTERNALS__. The native side calls this file
// as a function with one JSON value: { label, os, pathSep, homepage, facts }.
;(function (init) {
  'use strict'
  if (window.__VELMORA_INTERNALS__) return
  const handler = window.webkit.messageHandlers.velmora
  const callbacks = new Map()
  let nextCallback = 1

  // One message per call: a JSON text { cmd, args } or { cmd, bytes }. The
  // native side answers with a JSON text { ok, value } or { ok, error }, so
  // a rejection carries the plain error text. That text comes as the reply's
  // value, or as the message of the reply's error for an answer given long
  // after its call (see bridge.cpp); any other failure is WebKit's own and
  // passes on as its text.
  function invoke(cmd, args = {}) {
    let message
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength)
        message = JSON.stringify({ cmd: String(cmd), bytes: Array.from(view) })
      } else {
        message = JSON.stringify({ cmd: String(cmd), args: args ?? {} })
      }
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error))
    }
    return handler.postMessage(message).then(settle, (error) => {
      const answer = envelope(error && error.message)
      if (answer) return settle(answer)
      throw String(error && error.message ? error.message : error)
    })
  }

  function settle(answer) {
    if (typeof answer === 'string') answer = JSON.parse(answer)
    if (answer.ok) return answer.value
    throw answer.error
  }

  // The native side's { ok, value } or { ok, error }, or null for any other text.
  function envelope(text) {
    if (typeof text !== 'string' || !text.startsWith('{"ok":')) return null
    try {
      const answer = JSON.parse(text)
      return answer && typeof answer.ok === 'boolean' ? answer : null
    } catch {
      return null
    }
  }

  function registerCallback(fn) {
    const id = nextCallback++
    callbacks.set(id, fn)
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  // Called by the native side to deliver an event { event, id, payload }.
  function runCallback(id, data) {
    const fn = callbacks.get(id)
    if (fn) fn(data)
  }

  // Key presses the page has received from the user: every key event WebKit
  // delivers, whatever the key (modifiers, locks and dead keys too), and none
  // made by page code. The native side counts every key press it hands to the
  // web view and holds a click until the page has received them all, so a
  // click never overtakes the keys before it (src/shell/input_order.cpp). Both
  // sides count every press, so no key is counted on one side only.
  let keysSeen = 0
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.isTrusted) keysSeen++
    },
    true,
  )

  // Work the page must finish before its window goes (a write of what the
  // teacher typed): the native side waits for settled() when the window is
  // asked to close. Work registered while it waits is waited for too.
  const unsettled = new Set()
  function keepUntilSettled(promise) {
    const entry = Promise.resolve(promise).then(
      () => {},
      () => {},
    )
    unsettled.add(entry)
    entry.then(() => unsettled.delete(entry))
    return promise
  }

  async function settled() {
    // A task later, work that the last settled one started in its own
    // continuations is registered too.
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0))
      if (unsettled.size === 0) return
      await Promise.all([...unsettled])
    }
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(path)
  }

  Object.defineProperty(window, '__VELMORA_INTERNALS__', {
    value: Object.freeze({
      invoke,
      registerCallback,
      unregisterCallback,
      runCallback,
      convertFileSrc,
      keysSeen: () => keysSeen,
      keepUntilSettled,
      settled,
      label: init.label,
      pathSep: init.pathSep,
      homepage: init.homepage ?? '',
      // What the application learnt of this run before the page opened.
      facts: Object.freeze(init.facts ?? {}),
      os: Object.freeze(init.os),
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  })
})
