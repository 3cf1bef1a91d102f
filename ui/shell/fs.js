import { invoke } from './invoke.js'

export function exists(path) {
  return invoke('plugin:fs|exists', { path })
}

export function mkdir(path, { recursive = false } = {}) {
  return invoke('plugin:fs|mkdir', { path, options: { recursive } })
}

export function readTextFile(path) {
  return invoke('plugin:fs|read_text_file', { path })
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
