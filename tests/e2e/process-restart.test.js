// The process plug-in's restart in the real program: a new process of the
// same executable starts (its start-up line joins the same log file) and the
// calling one ends.
import { afterAll, expect, test } from 'vitest'
import { launchApp, processesOf } from './lib/app.js'

const programsOf = (home) => processesOf(home, { program: true })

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
  // The session ends with the process, so the script's own answer may be lost.
  await app.driver.executeScript("window.__VELMORA_INTERNALS__.invoke('plugin:process|restart')").catch(() => {})
  await app.waitUntil(() => app.readLog().split('starting Velmora 1.2.5').length === 3, 15000, 'a second start-up line')
  await app.waitUntil(
    () => {
      const running = programsOf(app.folders.home)
      return running.length === 1 && running[0] !== first
    },
    15000,
    'the new process alone',
  )
})
