// The print window's way to the native side and to the main window: its
// components reach the bridge through this module only, as the main window's
// components go through its stores and data classes.
import { emit, listen } from '../ui/shell/event.js'
import { convertFileSrc } from '../ui/shell/invoke.js'
import { printPage } from '../ui/shell/webview.js'
import { openUrl } from '../ui/shell/opener.js'
import { changedPrintPageSettings } from '../ui/data/settings-check.js'

export { convertFileSrc as pictureUrl, openUrl as openLink, printPage }

// Listens for the main window's answer, then asks for the pupil's data.
export async function askForPrintData(receive) {
  await listen('print-data', (event) => receive(event.payload))
  performance.mark('print-data-asked')
  await emit('get-print-data')
}

// Sends back the print options the teacher changed here, and only those: the
// main window merges them into settings.json, where another window may have
// stored other print options since this one opened.
export function sendChangedPrintOptions(before, after) {
  const changed = changedPrintPageSettings(before, after)
  if (Object.keys(changed).length > 0) emit('save-settings', changed)
}
