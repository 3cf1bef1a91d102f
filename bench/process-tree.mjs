// The program's process tree as a benchmark counts it: the program and its
// WebKit processes of one scenario's HOME, the driver left out.
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { processesOf } from '../tests/e2e/lib/app.js'

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim())

export function programTree(home) {
  return processesOf(home).filter((pid) => {
    try {
      return !readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith('WebKitWebDriver')
    } catch {
      return false
    }
  })
}

// The CPU time (utime + stime) the tree has spent so far, in ms.
export function treeCpu(home) {
  let ticks = 0
  for (const pid of programTree(home)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      ticks += Number(fields[11]) + Number(fields[12])
    } catch {
      // A process that ended meanwhile.
    }
  }
  return (ticks * 1000) / ticksPerSecond
}
