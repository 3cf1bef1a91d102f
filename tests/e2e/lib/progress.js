import { readFileSync, statSync } from 'node:fs'
import { slowdown } from '../../machine.js'

// A scenario's own time limit: `ms` on a machine whose cores are free, and as
// many times that as the cores are taken over when the run starts. It stops a
// scenario that hangs; the steps inside end on no progress.
export const timeLimit = (ms) => ms * Math.ceil(slowdown())

// Waits that end on no progress rather than on a time from the start: a
// busy machine may take long, and that alone fails nothing; what stands still
// for `still` ms fails. The value read is compared as JSON, and so is what
// `alsoMoving` gives, when given: something else whose moving shows the wait
// is not stuck (the program's log and page, see programProgress). A look that
// gets no answer for `still` ms (a page that hangs) fails the wait as well,
// rather than hold it: the next look is not sent while one is on its way.
export async function waitWhileMoving(read, done, what, { still = 30000, pace = 100, alsoMoving } = {}) {
  let last
  let lastText
  let since = Date.now()
  for (;;) {
    let value
    try {
      value = await answerWithin(read(), still, what)
    } catch (error) {
      if (error.unanswered) throw error
      value = `(${error.message})`
    }
    if (await done(value)) return value
    let moved = null
    try {
      moved = alsoMoving ? await answerWithin(alsoMoving(), still, what) : null
    } catch (error) {
      if (error.unanswered) throw error
      moved = `(${error.message})`
    }
    const text = JSON.stringify([value, moved])
    if (text !== lastText) {
      lastText = text
      last = value
      since = Date.now()
    } else if (Date.now() - since > still) {
      const error = new Error(`Timed out waiting for ${what}: ${JSON.stringify(last)} for ${still} ms`)
      error.last = last
      throw error
    }
    await new Promise((r) => setTimeout(r, pace))
  }
}

async function answerWithin(promise, still, what) {
  let timer
  const unanswered = new Promise((_, reject) => {
    timer = setTimeout(() => {
      const error = new Error(`Timed out waiting for ${what}: no answer for ${still} ms`)
      error.unanswered = true
      reject(error)
    }, still)
  })
  try {
    return await Promise.race([promise, unanswered])
  } finally {
    clearTimeout(timer)
  }
}

export const sizeOf = (file) => {
  try {
    return statSync(file).size
  } catch {
    return 0
  }
}

// The processor time the processes `pids` have had so far (utime and stime,
// in clock ticks), those gone left out: a process that ends, or works its
// way there, moves it.
export function processorTime(pids) {
  let ticks = 0
  for (const pid of pids) {
    try {
      // The fields after the command's name, which may hold spaces.
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ').at(-1).split(' ')
      ticks += Number(fields[11]) + Number(fields[12])
    } catch {
      // Gone in the meantime.
    }
  }
  return ticks
}

// What a program that works shows: its log grows, or its page changes (the
// page's own count of changes to its document, of keys and clicks it has
// seen, and where it is). The page is asked once at a time and never waited
// for: a page that does not answer gives the same answer as before, and so
// stands still, rather than hold the wait. The look takes its turn with the
// scenario's own scripts (scriptsInTurn).
const pageLooks = new WeakMap()
function pageLook(app) {
  let look = pageLooks.get(app)
  if (!look) pageLooks.set(app, (look = { seen: null, asking: false }))
  if (!look.asking && app.driver) {
    look.asking = true
    app.driver
      .executeScript(() => {
        if (!window.__e2eChanges) {
          const changes = { count: 0 }
          window.__e2eChanges = changes
          new MutationObserver((records) => (changes.count += records.length)).observe(document, {
            subtree: true,
            childList: true,
            attributes: true,
            characterData: true,
          })
        }
        return [location.href, window.__e2eChanges.count, window.__VELMORA_INTERNALS__?.inputSeen?.() ?? null]
      })
      .catch((error) => `(${error.message})`)
      .then((seen) => {
        look.seen = seen
        look.asking = false
      })
  }
  return look.seen
}

export function programProgress(app) {
  return [sizeOf(app.folders.logFile), pageLook(app)]
}

// The commands that reach the page (scripts, and the driver's own look-ups
// of elements, which run as scripts) go one at a time, each sent once the one
// before has answered: with a look on its way beside a step's own script as
// a program started, the driver never answered one of them, and the step
// waiting for it never ended. The window commands still go at once, so that
// a page that hangs in a script cannot hold its window's closing.
const atOnce = new Set(['getWindowHandles', 'getCurrentWindowHandle', 'close', 'quit', 'switchToWindow'])
export function scriptsInTurn(driver) {
  const execute = driver.execute.bind(driver)
  let turn = Promise.resolve()
  driver.execute = (command) => {
    if (atOnce.has(command.getName())) return execute(command)
    const run = turn.then(() => execute(command))
    turn = run.catch(() => {})
    return run
  }
  return driver
}

// The input the page has received (bridge.js): keys released, clicks.
export const inputSeen = (app) => app.driver.executeScript(() => window.__VELMORA_INTERNALS__.inputSeen())

// Waits until the page shows the dialog `title` alone, for as long as the page
// is still changing (a start-up on a busy machine): what stands still fails.
export const dialogAlone = (app, title) =>
  waitWhileMoving(
    () =>
      app.driver.executeScript(() => [
        [...document.querySelectorAll('.q-dialog .q-card .text-h6')].map((e) => e.textContent.trim()),
        document.body.innerHTML.length,
      ]),
    ([titles]) => JSON.stringify(titles) === JSON.stringify([title]),
    `the dialog "${title}" alone`,
    { alsoMoving: () => programProgress(app) },
  )
