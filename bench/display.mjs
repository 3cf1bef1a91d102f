// A display of a benchmark's own: Xvfb 1280 × 1024 on the first free number from
// `first`; DISPLAY then names it.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'

export async function startDisplay(first = 150) {
  for (let n = first; n < first + 50; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: 'ignore' })
    for (let i = 0; i < 200 && !existsSync(`/tmp/.X11-unix/X${n}`); i++) {
      if (xvfb.exitCode !== null) break
      await new Promise((r) => setTimeout(r, 50))
    }
    if (existsSync(`/tmp/.X11-unix/X${n}`)) {
      process.env.DISPLAY = `:${n}`
      return xvfb
    }
    xvfb.kill()
  }
  throw new Error('Could not start Xvfb')
}
