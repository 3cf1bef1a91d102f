// Vitest global set-up for the end-to-end suites: one Xvfb for the whole run
// unless a display is already there.
//
// Xvfb picks a free display number itself (-displayfd) and writes it once it
// listens: runs started side by side on one machine never share, or lose, a
// display that another run owns.
import { spawn } from 'node:child_process'
import { slowdown } from '../../machine.js'

let xvfb

export async function setup() {
  if (process.env.DISPLAY && !process.env.VELMORA_E2E_OWN_DISPLAY) return
  xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  // 10 s on a machine whose cores are free, more on a busy one.
  const limit = 10000 * Math.ceil(slowdown())
  const display = await new Promise((resolve, reject) => {
    let text = ''
    const timer = setTimeout(() => {
      xvfb.kill()
      reject(new Error(`Xvfb did not start within ${limit / 1000} s`))
    }, limit)
    xvfb.stdout.on('data', (chunk) => {
      text += chunk
      if (text.includes('\n')) {
        clearTimeout(timer)
        resolve(text.trim())
      }
    })
    xvfb.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb ended at start (code ${code})`))
    })
  })
  process.env.DISPLAY = `:${display}`
}

export async function teardown() {
  xvfb?.kill()
}
