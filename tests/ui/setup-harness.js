// Vitest set-up for every page test file: starts the test harness binary
// (build/tests/velmora_harness: the production SQL, fs, path, log, event, app
// and os plug-ins behind JSON lines) and installs the injected bridge object,
// so the page's modules in ui/shell/ run unchanged against a real SQLite file.
//
// Before the harness starts, HOME, XDG_CONFIG_HOME, XDG_STATE_HOME,
// XDG_DATA_HOME and XDG_CACHE_HOME point at fresh temporary folders, so
// appConfigDir() is `$XDG_CONFIG_HOME/fr.velmora-app` and nothing touches a
// real home folder. VELMORA_HARNESS overrides the binary's path.
//
// What tests can read, on `globalThis.__VELMORA_HARNESS__`:
//   calls        every invoke the page made, in order: { cmd, args, window }
//                (also reachable as `globalThis.__fakeCalls`)
//   emitted()    the `args` of every plugin:event|emit and emit_to call
//   logged()     the `args` of every plugin:log|log call ({ level, message, location })
//   delivered    every event the harness handed to a page listener:
//                { window, handler, event: { event, id, payload } }
//   logFile      the path of Velmora.log; readLog() returns its text
//   folders      { home, config, state, data, cache, tmp } (TMPDIR is tmp, so
//                every os.tmpdir() folder of a test is removed with the rest)
//   invokeAs(window, cmd, args)  a call made from another window label
//   settle()     resolves once every call sent so far has been answered
//   traffic()    how many messages went to and came from the harness so far
//   site         the product site of the tests, a server on 127.0.0.1 that
//                the harness's get_version and get_changelog fetch from
//                (VELMORA_SITE_URL, also the bridge's `homepage`):
//                site.publish({ '/version': '1.2.6\n' }) sets documents (a
//                text, or { status, body, type, cutAt }: cutAt sends only
//                that many characters of the declared body); others 404;
//                site.requests lists the paths asked for; site.url
// Calls are answered in the order the plug-ins finish them; the SQL and fs
// plug-ins each keep the order in which calls were sent.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'
import { afterAll } from 'vitest'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const binary = process.env.VELMORA_HARNESS ?? path.join(root, 'build/tests/velmora_harness')
if (!fs.existsSync(binary)) {
  throw new Error(
    `The test harness ${binary} is missing: build it with ` + '`cmake -S . -B build && cmake --build build --target velmora_harness`',
  )
}

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-ui-'))
const folders = {
  home: path.join(base, 'home'),
  config: path.join(base, 'config'),
  state: path.join(base, 'state'),
  data: path.join(base, 'data'),
  cache: path.join(base, 'cache'),
  // Every temporary folder a test makes lands here and goes with the rest.
  tmp: path.join(base, 'tmp'),
}
for (const folder of Object.values(folders)) fs.mkdirSync(folder, { recursive: true })
Object.assign(process.env, {
  HOME: folders.home,
  XDG_CONFIG_HOME: folders.config,
  XDG_STATE_HOME: folders.state,
  XDG_DATA_HOME: folders.data,
  XDG_CACHE_HOME: folders.cache,
  TMPDIR: folders.tmp,
})

const site = {
  documents: new Map(),
  requests: [],
  publish(documents) {
    site.documents = new Map(Object.entries(documents))
    site.requests.length = 0
  },
}
const siteServer = http.createServer((request, response) => {
  site.requests.push(request.url)
  const document = site.documents.get(request.url)
  if (document === undefined) {
    response.writeHead(404, { 'Content-Type': 'text/plain' })
    response.end('Not Found')
    return
  }
  const {
    status = 200,
    body = '',
    type = 'text/plain; charset=utf-8',
    cutAt,
  } = typeof document === 'string' ? { body: document } : document
  if (cutAt !== undefined) {
    // A body that breaks off: the full length is declared, part of it sent.
    response.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) })
    response.write(body.slice(0, cutAt), () => response.socket.destroy())
    return
  }
  response.writeHead(status, { 'Content-Type': type })
  response.end(body)
})
await new Promise((resolve) => siteServer.listen(0, '127.0.0.1', resolve))
site.url = `http://127.0.0.1:${siteServer.address().port}`
process.env.VELMORA_SITE_URL = site.url

const child = spawn(binary, [], { env: process.env, stdio: ['pipe', 'pipe', 'inherit'] })
const pending = new Map()
const callbacks = new Map()
const calls = []
const delivered = []
let nextId = 1
let nextCallback = 1
let received = 0
let failure = null

child.on('exit', (code, signal) => {
  failure = `the test harness ended (code ${code}, signal ${signal})`
  for (const { reject } of pending.values()) reject(failure)
  pending.clear()
})

readline.createInterface({ input: child.stdout }).on('line', (line) => {
  received++
  const message = JSON.parse(line)
  if (message.type === 'reply') {
    const waiting = pending.get(message.id)
    pending.delete(message.id)
    if (waiting) message.ok ? waiting.resolve(message.value) : waiting.reject(message.error)
  } else if (message.type === 'event') {
    delivered.push(message)
    const handler = callbacks.get(message.handler)
    if (handler) handler(message.event)
  }
})

function send(window, cmd, args = {}) {
  calls.push({ cmd, args, window })
  if (failure) return Promise.reject(failure)
  const id = nextId++
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    // JSON.stringify drops undefined values, as the web view's bridge does.
    child.stdin.write(JSON.stringify({ id, cmd, args: args ?? {}, window }) + '\n')
  })
}

const internals = Object.freeze({
  invoke: (cmd, args = {}) => send('main', cmd, args),
  registerCallback(handler) {
    const id = nextCallback++
    callbacks.set(id, handler)
    return id
  },
  unregisterCallback(id) {
    callbacks.delete(id)
  },
  convertFileSrc: (filePath) => 'asset://localhost/' + encodeURIComponent(filePath),
  pathSep: '/',
  homepage: site.url,
  // The native start-up's facts; a test may put one in and take it out.
  facts: {},
  os: Object.freeze({
    platform: 'linux',
    arch: 'x86_64',
    family: 'unix',
    osType: 'linux',
    version: os.release(),
    exeExtension: '',
  }),
})

const logFile = path.join(folders.state, 'fr.velmora-app', 'Velmora.log')
const argsOf = (...names) => calls.filter((c) => names.includes(c.cmd)).map((c) => c.args)

globalThis.__VELMORA_HARNESS__ = {
  calls,
  delivered,
  folders,
  logFile,
  emitted: () => argsOf('plugin:event|emit', 'plugin:event|emit_to'),
  logged: () => argsOf('plugin:log|log'),
  site,
  readLog: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : ''),
  invokeAs: (window, cmd, args) => send(window, cmd, args),
  traffic: () => calls.length + received,
  settle: async () => {
    while (pending.size > 0) await new Promise((resolve) => setTimeout(resolve, 5))
  },
}
globalThis.__fakeCalls = calls
globalThis.__VELMORA_INTERNALS__ = internals
if (globalThis.window) globalThis.window.__VELMORA_INTERNALS__ = internals

afterAll(async () => {
  siteServer.close()
  child.stdin.end()
  await new Promise((resolve) => {
    if (child.exitCode !== null) return resolve()
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000)
    child.once('exit', () => {
      clearTimeout(timer)
      resolve()
    })
  })
  fs.rmSync(base, { recursive: true, force: true })
})
