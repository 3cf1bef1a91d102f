// A machine kept busy by other work, as a school laptop doing an update or a
// backup is: `perCore` busy loops for every core, beside the program. Each loop
// is a process of its own, ended by its pid; they also end if the test run
// itself ends first.
import { spawn } from 'node:child_process'
import { availableParallelism } from 'node:os'

export function busyMachine(perCore = 8) {
  const loops = []
  for (let i = 0; i < perCore * availableParallelism(); i++) {
    loops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }))
  }
  const stop = () => {
    for (const loop of loops.splice(0)) {
      if (loop.exitCode === null && loop.signalCode === null) loop.kill('SIGKILL')
    }
    process.off('exit', stop)
  }
  process.on('exit', stop)
  return { stop, count: loops.length }
}
