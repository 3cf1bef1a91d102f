import { invoke } from './invoke.js'

export const getName = () => invoke('plugin:app|name')
export const getVersion = () => invoke('plugin:app|version')
export const getIdentifier = () => invoke('plugin:app|identifier')
export const getShellVersion = () => invoke('plugin:app|shell_version')
