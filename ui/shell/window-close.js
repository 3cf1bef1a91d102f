import { internals } from './internals.js'

// Work the window must not close before: the native side, asked to close the
// window, waits until every promise given here has settled (a write of what
// the teacher typed reaches the database before the window goes).
export function keepUntilSettled(promise) {
  let bridge
  try {
    bridge = internals()
  } catch {
    // No native side (a component test): nothing closes the window.
    return promise
  }
  bridge.keepUntilSettled?.(promise)
  return promise
}
