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

  // Input the page has received from the user, counted as the window counts
  // what it hands the web view (src/shell/input_order.cpp): every key
  // released and every mouse button pressed or released. None made by page
  // code counts. A key press is no measure: the input method takes some
  // presses for itself (a dead key, Compose, the digits of Ctrl+Shift+U) and
  // WebKit then gives the page no keydown for them, while every release
  // still reaches it as one keyup. The window holds a click until the page
  // has received the keys released before it, and keys typed after a click
  // until the page has received the click, so neither overtakes the other.
  // Pointer events are counted, not mouse events: a page that cancels a
  // pointerdown gets no mousedown. A button pressed while another is down
  // comes as a pointermove naming that button.
  let keysSeen = 0
  let clicksSeen = 0
  window.addEventListener('keyup', (event) => event.isTrusted && keysSeen++, true)
  const countClick = (event) => {
    if (event.isTrusted && event.pointerType === 'mouse' && (event.type !== 'pointermove' || event.button >= 0)) clicksSeen++
  }
  for (const type of ['pointerdown', 'pointerup', 'pointermove']) window.addEventListener(type, countClick, true)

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
      inputSeen: () => ({ keys: keysSeen, clicks: clicksSeen }),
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
