import { internals } from './internals.js'

// Calls a native command or a plug-in operation ("plugin:<name>|<operation>").
// The promise resolves with the JSON answer or rejects with the error text.
export function invoke(cmd, args = {}) {
  return internals().invoke(cmd, args)
}

// The asset-protocol URL under which the page may show a local file.
export function convertFileSrc(path) {
  return 'asset://localhost/' + encodeURIComponent(path)
}
