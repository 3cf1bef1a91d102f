// Starts the real Velmora binary in a real window through WebKitWebDriver,
// with its own HOME and XDG folders, and hands the scenario a WebDriver
// session on its main web view.
import { spawn } from 'node:child_process'
import { randomUUID } from 'node:crypto'
import { mkdtempSync, mkdirSync, readdirSync, rmSync, readFileSync, existsSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { Builder, By, until } from 'selenium-webdriver'
import { startSite } from './site.js'
import { processorTime, programProgress, scriptsInTurn, sizeOf, waitWhileMoving } from './progress.js'

export const repoRoot = resolve(import.meta.dirname, '../../..')
export const binary = process.env.VELMORA_BINARY ?? join(repoRoot, 'build', 'velmora')
export const IDENTIFIER = 'fr.velmora-app'

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolvePort(port))
    })
  })
}

// Waits until `check` gives a true value, for as long as something moves: the
// wait fails once `progress` (what the program shows or writes) and what
// `check` last threw have stood still for `still` ms. A busy machine makes a
// step slow, which fails nothing; a hang fails as before.
async function waitUntil(check, still, what, progress = () => null) {
  let lastError
  let value
  await waitWhileMoving(
    async () => {
      lastError = undefined
      try {
        value = await check()
      } catch (error) {
        lastError = error
        value = undefined
      }
      let moved
      try {
        moved = await progress()
      } catch (error) {
        moved = `(${error.message})`
      }
      return [moved, lastError?.message ?? null]
    },
    () => Boolean(value),
    what,
    { still, pace: 50 },
  ).catch((error) => {
    if (error.unanswered) throw error
    throw new Error(`Timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''} (nothing moved for ${still} ms)`)
  })
  return value
}

const launchVariable = 'VELMORA_E2E_LAUNCH'

// Closes every window the way its close button does: the program lets each
// one go once its page has taken its keys and finished its writes, and ends
// with the last one. Ending the session alone is not enough, as the driver
// closes a single window then and leaves the program running when that
// window takes a moment to go. A window still there after a while (a page
// hung in a script) is left to the end of the session, whose close request
// is then the second one, which lets a page that does not answer go at once.
// Whatever is left when the program ends, or does not end, is for the caller
// to find.
async function closeWindows(driver, programEnded, progress) {
  const handles = await driver.getAllWindowHandles().catch(() => [])
  for (const handle of handles) {
    try {
      // Switching waits for the page, which a hung one never gives.
      if ((await driver.getWindowHandle().catch(() => null)) !== handle) await driver.switchTo().window(handle)
      await driver.close()
    } catch {
      return
    }
    const gone = async () => {
      if (programEnded()) return true
      try {
        return !(await driver.getAllWindowHandles()).includes(handle)
      } catch {
        // No session any more: the program has ended, or is ending.
        return true
      }
    }
    try {
      await waitUntil(gone, 20000, `the window ${handle} to close`, progress)
    } catch {
      return
    }
  }
}

// The processes of a scenario, known by its HOME: the driver, the program and
// the web view's processes (not the session bus the display keeps for every
// later program). `program` keeps only those of the program's own executable;
// `launch` only those of one launch (a relaunched program stays its launch's).
// `executable` is the program's, when another build than `binary` runs.
export function processesOf(home, { program = false, launch, executable = binary } = {}) {
  const wanted = (exe) => exe === executable || (!program && /WebKit\w*$/.test(exe))
  const marks = [`HOME=${home}`, ...(launch ? [`${launchVariable}=${launch}`] : [])]
  return readdirSync('/proc')
    .filter((pid) => /^\d+$/.test(pid))
    .filter((pid) => {
      try {
        if (!wanted(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0])) return false
        const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
        return marks.every((mark) => environ.includes(mark))
      } catch {
        return false
      }
    })
    .map(Number)
}

// Fresh folders for one scenario: HOME, XDG_CONFIG_HOME, XDG_STATE_HOME.
export function makeFolders() {
  const root = mkdtempSync(join(tmpdir(), 'velmora-e2e-'))
  const folders = {
    root,
    home: join(root, 'home'),
    config: join(root, 'config'),
    state: join(root, 'state'),
  }
  for (const f of [folders.home, folders.config, folders.state]) mkdirSync(f, { recursive: true })
  folders.appConfig = join(folders.config, IDENTIFIER)
  folders.logFile = join(folders.state, IDENTIFIER, 'Velmora.log')
  // Called after quit(), once no process of the scenario runs any more.
  folders.remove = () => rmSync(root, { recursive: true, force: true })
  return folders
}

// The environment of a program run on the scenario's folders. The
// accessibility bus lives in the scenario's own HOME: otherwise WebKit takes
// the address an earlier scenario's bus left on the shared display, and once
// that HOME is gone the web process sandbox cannot bind it and the program
// aborts at start. No shader cache: a web process outliving its program for a
// moment would still write it while HOME is removed.
export function programEnvironment(folders) {
  const atSpi = join(folders.home, '.cache', 'at-spi')
  mkdirSync(atSpi, { recursive: true })
  return {
    ...process.env,
    HOME: folders.home,
    XDG_CONFIG_HOME: folders.config,
    XDG_STATE_HOME: folders.state,
    XDG_DATA_HOME: join(folders.home, '.local/share'),
    XDG_CACHE_HOME: join(folders.home, '.cache'),
    AT_SPI_BUS_ADDRESS: `unix:path=${join(atSpi, 'bus')}`,
    MESA_SHADER_CACHE_DISABLE: 'true',
  }
}

// Launches the program. `folders` may come from an earlier run (a restart);
// `env` adds variables for the program. Unless `env` names VELMORA_SITE_URL,
// the program's product site is a quiet one of the scenario's own (an empty
// change log, no published version): no scenario reaches the network, and
// none sees an update notice it did not ask for. `executable` runs another
// build of the program (a benchmark's baseline).
export async function launchApp({ folders = makeFolders(), env = {}, executable = binary } = {}) {
  if (!existsSync(executable)) throw new Error(`No program at ${executable}: build it first`)
  const port = await freePort()
  const launch = randomUUID()
  const quietSite = env.VELMORA_SITE_URL ? null : await startSite({ '/changelog': '' })
  const driverEnv = {
    ...programEnvironment(folders),
    // Every process of this launch inherits the mark, a program relaunched
    // by it included; a later launch on the same folders has its own.
    [launchVariable]: launch,
    ...(quietSite ? { VELMORA_SITE_URL: quietSite.url } : {}),
    ...env,
  }
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: driverEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let output = ''
  driverProcess.stdout.on('data', (d) => (output += d))
  driverProcess.stderr.on('data', (d) => (output += d))
  driverProcess.on('exit', (code, signal) => (output += `\n[WebKitWebDriver ended: code ${code}, signal ${signal}]`))

  const logSize = () => sizeOf(folders.logFile)
  const app = {
    folders,
    driver: undefined,
    output: () => output,
    async quit() {
      if (app.driver)
        await closeWindows(app.driver, () => processesOf(folders.home, { program: true, launch, executable }).length === 0, logSize)
      try {
        await app.driver?.quit()
      } catch {
        // The session may already be gone with the window.
      }
      app.driver = undefined
      if (driverProcess.exitCode === null) {
        driverProcess.kill('SIGTERM')
        await new Promise((r) => {
          const timer = setTimeout(() => {
            driverProcess.kill('SIGKILL')
            r()
          }, 3000)
          driverProcess.once('exit', () => {
            clearTimeout(timer)
            r()
          })
        })
      }
      try {
        // The program and its web processes end with the session; the folders
        // are only reused or removed once nothing writes in them any more.
        try {
          await waitUntil(
            () => processesOf(folders.home, { launch, executable }).length === 0,
            15000,
            'the scenario processes to end',
            () => {
              const left = processesOf(folders.home, { launch, executable })
              return [left, processorTime(left), logSize()]
            },
          )
        } catch (error) {
          const left = processesOf(folders.home, { launch, executable }).map((pid) => {
            try {
              return `${pid} ${readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim()}`
            } catch {
              return String(pid)
            }
          })
          error.message += `: ${left.join('; ')}`
          // What the program was doing when it did not end.
          if (existsSync(folders.logFile)) {
            const lines = readFileSync(folders.logFile, 'utf8').trimEnd().split('\n')
            error.message += `\nlast lines of the program's log:\n${lines.slice(-40).join('\n')}`
          }
          // Ended here so that they cannot disturb the scenarios after this one.
          for (const pid of processesOf(folders.home, { launch, executable })) {
            try {
              process.kill(pid, 'SIGKILL')
            } catch {
              // Gone in the meantime.
            }
          }
          throw error
        }
      } finally {
        await quietSite?.close()
      }
    },
  }
  try {
    await waitUntil(
      async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok,
      15000,
      'WebKitWebDriver',
      () => output.length,
    )
    app.driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .forBrowser('Velmora')
      .withCapabilities({
        browserName: 'Velmora',
        'webkitgtk:browserOptions': { binary: executable, args: ['--automation'] },
      })
      .build()
    scriptsInTurn(app.driver)
    await app.driver.manage().setTimeouts({ script: 20000 })
  } catch (error) {
    await app.quit()
    throw new Error(`Could not start Velmora: ${error.message}\n${output}`)
  }
  Object.assign(app, helpers(app))
  return app
}

function helpers(app) {
  const d = () => app.driver
  const driverGone = () => app.output().includes('[WebKitWebDriver ended')
  return {
    By,
    until,
    // Waits until `check` gives a true value, while the program moves (its
    // log, its page, and what `alsoMoving` gives): `still` ms with none of them
    // moving fail the wait. When the driver or the program has gone, the error
    // ends with their last lines.
    waitUntil: (check, still = 15000, what = 'a condition', alsoMoving = () => null) =>
      waitUntil(check, still, what, async () => [await programProgress(app), await alsoMoving()]).catch((error) => {
        if (driverGone()) error.message += `\n${app.output().split('\n').slice(-8).join('\n')}`
        throw error
      }),
    // Runs async page code: `body` is the text of an async function body that
    // may use `args`; its returned value comes back (JSON-serialisable).
    async run(body, ...args) {
      const result = await d().executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const args = Array.prototype.slice.call(arguments, 0, -1);
         (async () => { ${body} })().then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
        ...args,
      )
      if (!result.ok) throw new Error(result.error)
      return result.value
    },
    // Calls a command through the page's bridge.
    invoke(cmd, args = {}) {
      return this.run('return await window.__VELMORA_INTERNALS__.invoke(args[0], args[1])', cmd, args)
    },
    async waitForElement(css, still = 15000) {
      return this.waitUntil(async () => (await d().findElements(By.css(css)))[0], still, `element ${css}`)
    },
    async waitForVisible(css, still = 15000) {
      const el = await this.waitForElement(css, still)
      await this.waitUntil(() => el.isDisplayed(), still, `visible ${css}`)
      return el
    },
    // The first element whose text (trimmed) equals or contains `text`.
    async waitForText(text, { css = '*', exact = false, timeout = 15000 } = {}) {
      return this.waitUntil(
        () =>
          d().executeScript(
            (selector, wanted, whole) =>
              [...document.querySelectorAll(selector)].find((el) => {
                const own = [...el.childNodes]
                  .filter((n) => n.nodeType === 3)
                  .map((n) => n.textContent)
                  .join('')
                  .trim()
                const shown = own || (el.children.length === 0 ? el.textContent.trim() : '')
                return whole ? shown === wanted : shown.includes(wanted)
              }) ?? null,
            css,
            text,
            exact,
          ),
        timeout,
        `text "${text}"`,
      )
    },
    path: () => d().executeScript('return location.pathname'),
    // The state of one of the page's stores ("settings", "school"…), or null
    // before the page has first used it.
    storeState: (id) =>
      d().executeScript((storeId) => {
        const pinia = document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia
        const store = pinia?._s.get(storeId)
        return store ? JSON.parse(JSON.stringify(store.$state)) : null
      }, id),
    readLog: () => (existsSync(app.folders.logFile) ? readFileSync(app.folders.logFile, 'utf8') : ''),
  }
}
