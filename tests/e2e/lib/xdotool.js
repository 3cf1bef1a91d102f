// Real keys and clicks for the scenarios: xdotool on the scenario's display.
import { execFileSync } from 'node:child_process'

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
