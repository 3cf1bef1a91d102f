// The frames GTK paints in a program's windows: calls of gsk_renderer_render,
// counted by a perf uprobe that the bench places (unless it is there already)
// and removes again at the end. Load does not change the count. Where perf
// cannot place the probe, the counts are NaN.
import { execFileSync, spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const probe = 'probe_libgtk:gsk_renderer_render'
let probeAdded = false

function placeProbe() {
  try {
    if (execFileSync('perf', ['probe', '-l'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).includes(probe)) return true
    execFileSync('perf', ['probe', '-x', '/usr/lib/x86_64-linux-gnu/libgtk-4.so.1', '--add', 'gsk_renderer_render'], { stdio: 'ignore' })
    probeAdded = true
    return true
  } catch {
    return false
  }
}
export const framesCounted = placeProbe()

// Removes the probe if this bench placed it.
export function removeFrameProbe() {
  if (probeAdded) execFileSync('perf', ['probe', '--del', probe], { stdio: 'ignore' })
  probeAdded = false
}

function counted(err) {
  return Number(
    err
      .split('\n')
      .find((l) => l.includes(probe))
      ?.split(',')[0] ?? NaN,
  )
}

// Counts the frames of `pid` over the next `ms` milliseconds.
export function countFrames(pid, ms) {
  if (!framesCounted) return Promise.resolve(NaN)
  return new Promise((resolve) => {
    const perf = spawn('perf', ['stat', '-x', ',', '-e', probe, '-p', String(pid), '--', 'sleep', String(ms / 1000)], {
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    let err = ''
    perf.stderr.on('data', (d) => (err += d))
    perf.on('exit', () => resolve(counted(err)))
  })
}

// Records the frames of `pid` from now until `stop()`, which resolves the
// wall-clock times (ms since the epoch, the clock of a page's
// performance.timeOrigin + performance.now()) at which GTK began each one, so
// that a bench counts those within a measure the page timed. perf takes a
// moment to attach: start it before the program is waited still.
export function recordFrames(pid) {
  if (!framesCounted) return { stop: () => Promise.resolve(null) }
  const folder = mkdtempSync(join(tmpdir(), 'velmora-frames-'))
  const data = join(folder, 'perf.data')
  const perf = spawn('perf', ['record', '-q', '-k', 'mono', '-e', probe, '-p', String(pid), '-o', data], {
    stdio: 'ignore',
  })
  const ended = new Promise((resolve) => perf.on('exit', resolve))
  return {
    stop: async () => {
      perf.kill('SIGINT')
      await ended
      try {
        const text = execFileSync('perf', ['script', '-i', data, '-F', 'time'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
        // perf's times are the monotonic clock's, as process.hrtime's.
        const wallOffset = Date.now() - Number(process.hrtime.bigint()) / 1e6
        return text
          .split('\n')
          .map((line) => Number.parseFloat(line.trim()) * 1000 + wallOffset)
          .filter((ms) => Number.isFinite(ms))
      } catch {
        return null
      } finally {
        rmSync(folder, { recursive: true, force: true })
      }
    },
  }
}
