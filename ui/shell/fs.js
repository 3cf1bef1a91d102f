import { invoke } from './invoke.js'

export function exists(path) {
  return invoke('plugin:fs|exists', { path })
}

export function mkdir(path, { recursive = false } = {}) {
  return invoke('plugin:fs|mkdir', { path, options: { recursive } })
}

// With `maxBytes`, a longer file is refused (fileTooLarge tells that
// refusal) before any of it crosses the bridge.
export function readTextFile(path, { maxBytes } = {}) {
  return invoke('plugin:fs|read_text_file', maxBytes === undefined ? { path } : { path, options: { maxBytes } })
}

// Whether a rejection of readTextFile is its refusal of a file over the limit
// (EFBIG, "File too large").
export function fileTooLarge(cause) {
  return typeof cause === 'string' && cause.endsWith('(os error 27)')
}

// Whether a rejection of readTextFile is its refusal of something other than
// a regular file (a named pipe, a device), which it never opens.
export function notRegularFile(cause) {
  return typeof cause === 'string' && cause.endsWith(': not a regular file')
}

// Replaces the file as a whole: a crash never leaves it half written.
export function writeTextFile(path, data) {
  return invoke('plugin:fs|write_text_file', { path, data })
}

export function readDir(path) {
  return invoke('plugin:fs|read_dir', { path })
}

export function remove(path, { recursive = false } = {}) {
  return invoke('plugin:fs|remove', { path, options: { recursive } })
}

export function copyFile(fromPath, toPath) {
  return invoke('plugin:fs|copy_file', { fromPath, toPath })
}

export function rename(oldPath, newPath) {
  return invoke('plugin:fs|rename', { oldPath, newPath })
}
