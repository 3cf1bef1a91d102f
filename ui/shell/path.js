import { internals } from './internals.js'
import { invoke } from './invoke.js'

// Base folders the page asks the shell for, by name.
const directory = (name) => () => invoke('plugin:path|resolve_directory', { directory: name })

export const appConfigDir = directory('AppConfig')
export const appLogDir = directory('AppLog')
export const appDataDir = directory('AppData')
export const resourceDir = directory('Resource')
export const tempDir = directory('Temp')
export const homeDir = directory('Home')

// A path inside the resource folder; each ".." is written "_up_".
export function resolveResource(path) {
  return invoke('plugin:path|resolve_directory', { directory: 'Resource', path })
}

export function join(...paths) {
  return invoke('plugin:path|join', { paths })
}

export function extname(path) {
  return invoke('plugin:path|extname', { path })
}

export function basename(path, ext) {
  return invoke('plugin:path|basename', { path, ext })
}

export function dirname(path) {
  return invoke('plugin:path|dirname', { path })
}

export function normalize(path) {
  return invoke('plugin:path|normalize', { path })
}

export function resolve(...paths) {
  return invoke('plugin:path|resolve', { paths })
}

export function isAbsolute(path) {
  return invoke('plugin:path|is_absolute', { path })
}

export function sep() {
  return internals().pathSep ?? '/'
}
