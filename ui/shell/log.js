import { invoke } from './invoke.js'

const LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 }

// The caller's place in the page, as the log line shows it.
function callerLocation() {
  const stack = new Error().stack?.split('\n') ?? []
  // Skip this module's own frames.
  const frame = stack.find((line, i) => i > 0 && line && !line.includes('/shell/log.js'))
  if (!frame) return undefined
  const match = frame.match(/((?:[a-z]+:\/\/[^/]*)?\/[^\s)]*:\d+:\d+)/)
  return match ? match[1].replace(/^[a-z]+:\/\/[^/]*\//, '') : undefined
}

function send(level, message, { location } = {}) {
  return invoke('plugin:log|log', {
    level: LEVELS[level],
    message: String(message),
    location: location ?? callerLocation(),
  })
}

export const trace = (message, options) => send('trace', message, options)
export const debug = (message, options) => send('debug', message, options)
export const info = (message, options) => send('info', message, options)
export const warn = (message, options) => send('warn', message, options)
export const error = (message, options) => send('error', message, options)
