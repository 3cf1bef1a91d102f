// Real keys and clicks for the scenarios: xdotool on the scenario's display.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { repoRoot } from './app.js'

// Runs xdotool and gives what it printed; its complaints (a window closing
// during a search) stay off the test's output.
export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()

// The program's main window: the largest visible one on the display.
export function mainWindow() {
  const ids = xdotool('search', '--onlyvisible', '--class', '.').split('\n').filter(Boolean)
  const area = (id) => {
    const m = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', id))
    return m ? Number(m[1]) * Number(m[2]) : 0
  }
  return ids.sort((a, b) => area(b) - area(a))[0]
}

// The text of the display's PRIMARY selection (what a field holds selected),
// or null when no one gives one: the way to read a field of a native dialog,
// after Ctrl+A in it. On a busy machine the answer comes late, and may come
// before keys still queued have reached the field: a reader waits for the
// text it expects. `clearSelection()` leaves the selection to no one first.
const readSelection = (...args) =>
  execFileSync(join(repoRoot, 'build', 'velmora_read_selection'), args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
export function selectedText() {
  try {
    return readSelection()
  } catch {
    return null
  }
}
export const clearSelection = () => readSelection('--clear')
