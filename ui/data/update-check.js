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

// Whether a published text announces a version: once the white space and line
// ends around it are trimmed, the whole text is a dotted version of numbers
// ("1.2.6", "10.0.12\r\n"). Anything more ("v1.2.6", "1.2.6 ; rm -rf /",
// "9.9.9 beta"), an HTML page, an empty document or "<Malformed data>" is not
// one, so such a site never opens the dialog.
export function isPublishedVersion(text) {
  return typeof text === 'string' && /^\d+(\.\d+)+$/.test(text.trim())
}

// Whether two versions are the same, compared number by number with a missing
// part counting as 0: "1.2.5.0" and "1.02.5" are 1.2.5. A version that is not
// made of dotted numbers (the running one is empty when it could not be read)
// is the same only as an identical text.
export function sameVersion(published, running) {
  const dotted = /^\d+(\.\d+)*$/
  if (!dotted.test(published) || !dotted.test(running)) return published === running
  const a = published.split('.')
  const b = running.split('.')
  // Numbers as digit texts without leading zeros, so no length overflows.
  const part = (parts, i) => (parts[i] ?? '0').replace(/^0+(?=\d)/, '')
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (part(a, i) !== part(b, i)) return false
  }
  return true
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
