import { invoke } from './invoke.js'

// Prints the page of this window with the web view's print operation: the
// system print dialog opens (or, when the program prints to a file, the page
// goes straight into it). Resolves once the print has ended: true when it was
// printed, false when the teacher cancelled the dialog; a print that failed
// rejects with the failure's text.
export const printPage = () => invoke('plugin:webview|print')
