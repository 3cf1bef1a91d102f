// Talks to the test harness binary (build/tests/velmora_harness: the
// program's own SQL, fs, path, log and event plug-ins behind JSON lines) and
// installs the bridge object that ui/shell/ expects, so the page's data layer
// runs unchanged in Node against a real SQLite file. Every folder the harness
// could touch (HOME, XDG_*, TMPDIR) points into `base`.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'

export const repoRoot = path.resolve(import.meta.dirname, '../..')

// `prefix` runs the harness under another program (strace, say): its words
// come before the harness's path.
export function startHarness(base, prefix = []) {
  const binary = process.env.VELMORA_HARNESS ?? path.join(repoRoot, 'build/tests/velmora_harness')
  if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: run scripts/build.sh first`)
  const env = { ...process.env }
  for (const [key, sub] of [
    ['HOME', 'home'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_STATE_HOME', 'state'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'],
    ['TMPDIR', 'tmp'],
  ]) {
    env[key] = path.join(base, sub)
    fs.mkdirSync(env[key], { recursive: true })
  }
  const [program, ...words] = [...prefix, binary]
  const child = spawn(program, words, { env, stdio: ['pipe', 'pipe', 'inherit'] })
  const pending = new Map()
  let nextId = 1
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line)
    if (message.type !== 'reply') return
    const waiting = pending.get(message.id)
    pending.delete(message.id)
    if (waiting) message.ok ? waiting.resolve(message.value) : waiting.reject(message.error)
  })
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++
      pending.set(id, { resolve, reject })
      child.stdin.write(JSON.stringify({ id, cmd, args, window: 'main' }) + '\n')
    })
  globalThis.__VELMORA_INTERNALS__ = {
    invoke,
    registerCallback: () => 0,
    unregisterCallback() {},
    convertFileSrc: (p) => 'asset://localhost/' + encodeURIComponent(p),
    pathSep: '/',
    os: { platform: 'linux', arch: 'x86_64', family: 'unix', osType: 'linux', version: os.release(), exeExtension: '' },
  }
  return {
    invoke,
    stop: () =>
      new Promise((resolve) => {
        child.once('exit', resolve)
        child.stdin.end()
      }),
  }
}
