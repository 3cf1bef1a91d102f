import { internals } from './internals.js'
import { invoke } from './invoke.js'

// Listens to a shell event. The handler receives { event, id, payload }.
// Resolves with a function that stops listening.
export async function listen(event, handler, { target = { kind: 'Any' } } = {}) {
  const callback = internals().registerCallback(handler)
  let eventId
  try {
    eventId = await invoke('plugin:event|listen', { event, target, handler: callback })
  } catch (error) {
    internals().unregisterCallback(callback)
    throw error
  }
  return async () => {
    internals().unregisterCallback(callback)
    await invoke('plugin:event|unlisten', { event, eventId })
  }
}

// Sends an event to every listener of every window, this one included.
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload })
}

// Sends an event to the listeners of one window (a label, or a target object).
export function emitTo(target, event, payload) {
  const t = typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target
  return invoke('plugin:event|emit_to', { target: t, event, payload })
}
