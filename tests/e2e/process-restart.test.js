// The process plug-in's restart in the real program: a new process of the
// same executable starts (its start-up line joins the same log file) and the
// calling one ends.
import { readdirSync, readFileSync } from 'node:fs'
import { afterAll, expect, test } from 'vitest'
import { binary, launchApp } from './lib/app.js'

// The program's processes that run with this scenario's HOME.
function programsOf(home) {
  return readdirSync('/proc')
    .filter((pid) => /^\d+$/.test(pid))
    .filter((pid) => {
      try {
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')
        return cmdline[0] === binary && readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`\0HOME=${home}\0`)
      } catch {
        return false
      }
    })
    .map(Number)
}

let app
afterAll(async () => {
  // The restarted program is ours alone: end it by its process id.
  if (app) for (const pid of programsOf(app.folders.home)) process.kill(pid, 'SIGTERM')
  await app?.quit()
  app?.folders.remove()
})

test('restart starts the program anew and ends the calling process', async () => {
  app = await launchApp()
  await app.waitForElement('#app .q-layout')
  const [first] = programsOf(app.folders.home)
  expect(first).toBeGreaterThan(0)
  // Sent after the script has answered: the session ends with the process.
  await app.driver.executeScript(
    "setTimeout(() => window.__VELMORA_INTERNALS__.invoke('plugin:process|restart'), 100)",
  )
  await app.waitUntil(() => app.readLog().split('starting Velmora 1.2.5').length === 3, 15000, 'a second start-up line')
  await app.waitUntil(() => {
    const running = programsOf(app.folders.home)
    return running.length === 1 && running[0] !== first
  }, 15000, 'the new process alone')
})
