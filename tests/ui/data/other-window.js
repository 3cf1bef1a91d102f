// The other window of Velmora on the same data folder: a second process of
// the test harness (the production SQL plug-in on its own connection), as a
// second start of the program is. What it writes reaches the page under test
// only through the database file.
import { spawn } from 'node:child_process'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
const binary = process.env.VELMORA_HARNESS ?? path.join(root, 'build/tests/velmora_harness')

export async function openOtherWindow(databasePath) {
  const child = spawn(binary, [], { env: process.env, stdio: ['pipe', 'pipe', 'inherit'] })
  const pending = new Map()
  let nextId = 1
  let ready
  const started = new Promise((resolve) => (ready = resolve))
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line)
    if (message.type === 'ready') ready()
    if (message.type !== 'reply') return
    const waiting = pending.get(message.id)
    pending.delete(message.id)
    if (waiting) message.ok ? waiting.resolve(message.value) : waiting.reject(message.error)
  })
  const send = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++
      pending.set(id, { resolve, reject })
      child.stdin.write(JSON.stringify({ id, cmd, args, window: 'main' }) + '\n')
    })
  await started
  const db = await send('plugin:sql|load', { db: `sqlite:${databasePath}` })
  return {
    execute: (query, values = []) => send('plugin:sql|execute', { db, query, values }),
    select: (query, values = []) => send('plugin:sql|select', { db, query, values }),
    async close() {
      await send('plugin:sql|close', { db })
      child.stdin.end()
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)))
    },
  }
}
