import { internals } from './internals.js'
import { invoke } from './invoke.js'

export const getName = () => invoke('plugin:app|name')
export const getVersion = () => invoke('plugin:app|version')
export const getIdentifier = () => invoke('plugin:app|identifier')
export const getShellVersion = () => invoke('plugin:app|shell_version')

// The product's web site (no trailing "/"), as the native side gives it to
// every page: the build's address, or VELMORA_SITE_URL when that is set.
export const productSiteUrl = () => internals().homepage ?? ''

// Facts of this run that the native side gives every page at its start (an
// object; see data-move.js for `dataFolderRefusal`).
export const startFacts = () => internals().facts ?? {}
