import { invoke } from './invoke.js'

export const exit = (code = 0) => invoke('plugin:process|exit', { code })
// Starts the program anew and ends this process.
export const relaunch = () => invoke('plugin:process|restart')
