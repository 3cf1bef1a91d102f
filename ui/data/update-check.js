// The rules of the new-version check, apart from the dialog that applies them:
// when a check is due, what counts as a published version, how the change log
// is shown, and which file the download link names.

// The automatic check waits this long once the running version is known, and
// runs at most once in this interval.
export const START_DELAY_MS = 6000
export const CHECK_INTERVAL_MS = 24 * 60 * 60 * 1000

// The error of a check whose answer is not a version at all.
export const NOT_A_VERSION_ERROR = "Le site n'a pas publié de numéro de version"

// Whether the automatic check runs now: when no check was recorded (absent,
// zero, or not readable as a time), or the last one is 24 hours old or older.
// A time in the future waits until 24 hours after it.
export function isCheckDue(lastUpdateCheck, now = Date.now()) {
  if (lastUpdateCheck === undefined || lastUpdateCheck === null || lastUpdateCheck === 0) return true
  const time = new Date(lastUpdateCheck).getTime()
  if (Number.isNaN(time)) return true
  return !(time > now - CHECK_INTERVAL_MS)
}

// The published text reduced to its ASCII digits and full stops.
export function normaliseVersion(text) {
  return text.replace(/[^0-9.]/g, '')
}

// Whether a published text announces a version: one line without markup whose
// digits and full stops form a dotted number ("1.2.6", "v1.2.6\n"). An HTML
// page, an empty document or "<Malformed data>" is not one, so a site that
// answers with an error page never opens the dialog.
export function isPublishedVersion(text) {
  if (typeof text !== 'string') return false
  const line = text.trim()
  if (/[<>\n\r\u2028\u2029]/.test(line)) return false
  return /^\d+(\.\d+)+$/.test(normaliseVersion(line))
}

// The change log as the dialog shows it: a "## " title becomes the rest of its
// line followed by " :", then a "* " item becomes "- " and the rest of its
// line. `.` stops at the line terminators, so each step changes a line once.
export function rewriteChangelog(text) {
  return text.replace(/## (.*)/g, '$1 :').replace(/\* (.*)/g, '- $1')
}

// The file that the download link names for a platform.
export function downloadFileName(platform, version) {
  if (platform === 'linux') return `velmora_${version}_amd64.deb`
  if (platform === 'macos') return `Velmora_${version}_x64.dmg`
  return `Velmora_${version}_x64_fr-FR.msi`
}
