import { internals } from './internals.js'
import { invoke } from './invoke.js'

// The shell gives these facts to every page as it loads.
const facts = () => internals().os ?? {}

export const platform = () => facts().platform ?? 'linux'
export const arch = () => facts().arch
export const family = () => facts().family
export const type = () => facts().osType
export const version = () => facts().version
export const exeExtension = () => facts().exeExtension
export const locale = () => invoke('plugin:os|locale')
export const hostname = () => invoke('plugin:os|hostname')
