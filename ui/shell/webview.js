import { invoke } from './invoke.js'

// Prints the page of this window with the web view's print operation: the
// system print dialog opens, and the promise settles once it has closed (or,
// when the program prints to a file, once the file is written).
export const printPage = () => invoke('plugin:webview|print')
