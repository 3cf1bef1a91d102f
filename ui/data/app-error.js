// The page's own error type. Creating one reports it at once: the text goes to
// the application log at error level with the creator's source location, and
// the shell event "notify-error" carries it to the main window, which shows it
// in red. The report happens whether the error is then thrown, rejected or
// dropped, so a caught AppError has still been seen by the user.
import { error as logError } from '../shell/log.js'
import { emit } from '../shell/event.js'

// Reads one stack line in the V8 form ("at fn (path:1:2)") or the WebKit form
// ("fn@path:1:2") as { fn, place }, the path without the page's scheme and host.
function parseFrame(raw) {
  const line = raw.trim()
  const m = line.match(/^at (?:(.*?) \()?(.*?):(\d+):(\d+)\)?$/) ?? line.match(/^(?:(.*?)@)?(.*?):(\d+):(\d+)$/)
  if (!m) return null
  const path = m[2].replace(/^[a-z]+:\/\/[^/]*\//, '')
  return { fn: m[1], place: `${path}:${m[3]}:${m[4]}` }
}

// The location of the code that created the error, as "function@path:line:column"
// ("path:line:column" for an anonymous caller). The first frame of the stack is
// the constructor itself; counting frames instead of matching names keeps this
// right in the bundled page, where file and class names are not the source's.
// An unknown stack form gives undefined and the record carries no location.
export function callerLocation(stack, framesToSkip = 1) {
  if (typeof stack !== 'string') return undefined
  const frames = stack.split('\n').map(parseFrame).filter(Boolean)
  const frame = frames[framesToSkip]
  if (!frame) return undefined
  return frame.fn ? `${frame.fn}@${frame.place}` : frame.place
}

export class AppError extends Error {
  constructor(message) {
    const text = typeof message === 'string' ? message : String(message)
    super(text)
    // Neither call is awaited: a failure of either reaches the page's
    // unhandled-rejection display, which is the only place left to show it.
    logError(text, { location: callerLocation(new Error().stack) })
    emit('notify-error', text)
  }
}

// The text of a failure's cause for use inside a message: the SQL and file
// plug-ins reject with plain texts, other failures are errors with a message.
export function causeText(cause) {
  if (typeof cause === 'string') return cause
  if (cause instanceof Error) return cause.message
  return String(cause)
}

// The text that a notification shows for a value: the value itself when it is
// text, otherwise its text form ("Error: " and the message for an error). Null
// and undefined have none, and nothing is shown for them.
export function errorText(value) {
  if (value === null || value === undefined) return null
  return typeof value === 'string' ? value : String(value)
}

// Shows a value as a red notification through the given notify function (the
// component library's Notify.create). Nothing is written to the log.
export function notifyError(value, notify) {
  const message = errorText(value)
  if (message === null) return
  notify({ message, color: 'negative' })
}

// Routes every promise rejection that nobody handles to notifyError. The
// browser's own console report is left in place.
export function showUnhandledRejections(notify, target = globalThis.window) {
  const listener = (event) => notifyError(event.reason, notify)
  target.addEventListener('unhandledrejection', listener)
  return listener
}

export default AppError

// Starts an action from an event handler without handing its promise to Vue,
// which would catch the rejection: a failure then reaches the page's display
// of unhandled failures (after an AppError's own notice).
export function runDetached(action) {
  action()
}
