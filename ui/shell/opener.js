import { invoke } from './invoke.js'

// Opens an http(s) or mailto address with the default application.
export const openUrl = (url) => invoke('plugin:shell|open', { path: url })
