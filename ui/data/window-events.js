// The shell events the main window answers for the whole run: the print
// window asks for the pupil on display and may hand back settings, and any
// window may ask this one to show an error. Registrations are started
// without waiting, and none is ever removed.
import { listen } from '../shell/event.js'
import { answerPrintData, storeReceivedSettings } from './print-exchange.js'

// While the data folder stays closed the print window cannot be opened, so
// only errors are listened to.
export function listenToOtherWindows({ school, settings, notifyError, dataOpen = true }) {
  if (dataOpen) {
    listen('get-print-data', () => answerPrintData({ school, settings, notifyError }))
    listen('save-settings', (event) => storeReceivedSettings(event.payload, { settings, notifyError }))
  }
  listen('notify-error', (event) => notifyError(event.payload))
}
