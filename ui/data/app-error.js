// The page's own error type. Creating one reports it at once: the text goes to
// the application log at error level with the creator's source location, and
// the shell event "notify-error" carries it to the main window, which shows it
// in red. The report happens whether the error is then thrown, rejected or
// dropped, so a caught AppError has still been seen by the user.
import { error as logError } from '../shell/log.js'
import { emit } from '../shell/event.js'

const thisFile = 'app-error.js'

// Finds the first stack frame outside this file and writes it as
// "function@file:line:column" (or "file:line:column" for an anonymous caller).
// Both the V8 form ("at fn (file:1:2)") and the WebKit form ("fn@file:1:2")
// are understood; an unknown form gives undefined and the record carries no
// location.
export function callerLocation(stack) {
  if (typeof stack !== 'string') return undefined
  for (const raw of stack.split('\n')) {
    const line = raw.trim()
    let fn
    let place
    let m = line.match(/^at (?:(.*?) \()?(.*?):(\d+):(\d+)\)?$/)
    if (m) {
      fn = m[1]
      place = m.slice(2)
    } else if ((m = line.match(/^(?:(.*?)@)?(.*?):(\d+):(\d+)$/))) {
      fn = m[1]
      place = m.slice(2)
    } else {
      continue
    }
    const [file, row, column] = place
    if (file.endsWith(thisFile) || /\/app-error\.js\?/.test(file)) continue
    const text = `${file}:${row}:${column}`
    return fn && fn !== 'new AppError' ? `${fn}@${text}` : text
  }
  return undefined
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
