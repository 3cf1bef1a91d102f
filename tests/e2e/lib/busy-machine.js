// A machine kept busy by other work, as a school laptop doing an update or a
// backup is: `perCore` runnable tasks for every core, beside the program. What
// runs now counts (tests/machine.js): on a machine other work keeps busy
// already, only the busy loops that bring it up to that load are added, and
// none where it is there already. The tasks runnable now are counted, not the
// minute's average, which still holds the loops of a case that just ended. Each loop is a process of its own, ended by
// its pid; they also end if the test run itself ends first.
import { spawn } from 'node:child_process'
import { cores, runnableNow } from '../../machine.js'

export function busyMachine(perCore = 8) {
  const target = perCore * cores()
  const already = runnableNow()
  const loops = []
  for (let i = 0; i < Math.round(target - already); i++) {
    loops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }))
  }
  const stop = () => {
    for (const loop of loops.splice(0)) {
      if (loop.exitCode === null && loop.signalCode === null) loop.kill('SIGKILL')
    }
    process.off('exit', stop)
  }
  process.on('exit', stop)
  return { stop, count: loops.length, target, already }
}
