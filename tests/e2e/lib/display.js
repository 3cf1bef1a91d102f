// Vitest global set-up for the end-to-end suites: one Xvfb for the whole run
// unless a display is already there.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'

let xvfb

export async function setup() {
  if (process.env.DISPLAY && !process.env.VELMORA_E2E_OWN_DISPLAY) return
  for (let n = 90; n < 140; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue
    xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: 'ignore',
    })
    const started = await new Promise((resolve) => {
      const deadline = Date.now() + 10000
      const poll = () => {
        if (existsSync(`/tmp/.X11-unix/X${n}`)) return resolve(true)
        if (xvfb.exitCode !== null || Date.now() > deadline) return resolve(false)
        setTimeout(poll, 50)
      }
      poll()
    })
    if (started) {
      process.env.DISPLAY = `:${n}`
      return
    }
    xvfb.kill()
  }
  throw new Error('Could not start Xvfb')
}

export async function teardown() {
  xvfb?.kill()
}
