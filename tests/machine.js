// What the machine has to spare for the tests, read from the kernel: the
// cores, and how many of them the work already running keeps busy. The test
// command sizes its own parallelism from it, and the scenarios that load the
// machine on purpose count what already runs before they add to it.
//   node tests/machine.js jobs [CAP]  prints how many jobs to run at once
//   node tests/machine.js slowdown    prints how many times over the cores are
//                                     taken, rounded up
import { readFileSync } from 'node:fs'
import { availableParallelism } from 'node:os'

export const cores = () => availableParallelism()

function loadavg() {
  try {
    const [one, , , tasks] = readFileSync('/proc/loadavg', 'utf8').trim().split(/\s+/)
    // The reader itself is one of the runnable tasks.
    return { one: Number(one), running: Math.max(0, Number(tasks.split('/')[0]) - 1) }
  } catch {
    return { one: 0, running: 0 }
  }
}

// The tasks runnable now: the median of a few looks over half a second, as
// the count moves from one moment to the next.
export function runnableNow() {
  const looks = []
  for (let i = 0; i < 11; i++) {
    if (i > 0) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50)
    looks.push(loadavg().running)
  }
  return looks.sort((a, b) => a - b)[looks.length >> 1]
}

// The load the tests share the machine with: the tasks runnable now and the
// last minute's average, whichever is higher (a run that started a moment ago
// is not in the average yet, and one that just paused still is).
export function machineLoad() {
  return Math.max(loadavg().one, runnableNow())
}

// How many jobs a test layer runs at once, at least one and at most `cap`:
// the cores that no running work takes. On a machine whose cores are all
// taken already, every task gets cores / load of a core, and jobs that add an
// eighth to the load slow each running task (theirs too) by an eighth at
// most, while one job alone would get so small a share of the machine that
// the layer would take many times as long. Never fewer than a quarter of the
// cores, so that the count does not fall to one where the load just reaches
// the cores, between the two rules.
export function testJobs(cap = Infinity) {
  const load = machineLoad()
  const jobs = Math.max(cores() - load, load / 8, cores() / 4)
  return Math.max(1, Math.min(cap, Math.floor(jobs)))
}

// How many times over the machine's cores are wanted, at least 1: a test step
// takes that many times as long as on a quiet machine.
export function slowdown() {
  return Math.max(1, machineLoad() / cores())
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [what, cap] = process.argv.slice(2)
  console.log(what === 'slowdown' ? Math.ceil(slowdown()) : testJobs(Number(cap ?? Infinity)))
}
