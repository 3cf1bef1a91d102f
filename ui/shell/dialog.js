import { invoke } from './invoke.js'

// options: { title, directory, multiple, filters: [{ name, extensions }], defaultPath }
// Resolves the chosen path (or paths), or null when the user cancels.
export const open = (options = {}) => invoke('plugin:dialog|open', { options })
export const save = (options = {}) => invoke('plugin:dialog|save', { options })
export const message = (text, options = {}) => invoke('plugin:dialog|message', { message: text, ...options })
export const ask = (text, options = {}) => invoke('plugin:dialog|ask', { message: text, ...options })
export const confirm = (text, options = {}) => invoke('plugin:dialog|confirm', { message: text, ...options })
