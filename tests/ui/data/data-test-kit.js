// Shared pieces of the data-layer suites: temporary data folders, a fresh
// database per case, a small skill model, and what the page sent to the log
// and event plug-ins through the harness.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { SchoolDatabase } from '../../../ui/data/school-database.js'

export function tempFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-data-'))
}

// Closes the run's connection and forgets it, as a new start of the page would.
export async function closeSchoolDatabase() {
  const instance = SchoolDatabase.instance
  SchoolDatabase.instance = null
  SchoolDatabase.path = undefined
  if (instance) await instance.getConnector().close()
}

export async function openFreshDatabase() {
  await closeSchoolDatabase()
  await SchoolDatabase.initPath(tempFolder())
  return SchoolDatabase.get()
}

// Two domains, three main skills, four skills: nine rows in pre-order.
export const smallModel = Object.freeze({
  title: 'Petit modèle',
  skills: [
    {
      title: 'LANGAGE',
      color: '#A8D0E6',
      icon: 'fa-solid fa-book',
      skills: [
        { title: 'Oral', skills: [{ title: 'Nommer' }, { title: 'Répondre « oui »' }] },
        { title: 'Écrit', skills: [{ title: 'Prénom' }] },
      ],
    },
    {
      title: 'NOMBRES',
      color: '#B8E2C8',
      icon: 'fa-solid fa-calculator',
      skills: [{ title: 'Compter', skills: [{ title: 'Jusqu’à 3' }] }],
    },
  ],
})

// A tree reduced to its titles, nested as the tree is.
export function titlesOf(nodes) {
  return nodes.map((node) => (node.skills ? [node.title, titlesOf(node.skills)] : node.title))
}

// Waits until `condition` holds, for as long as the case moves: the calls
// the page makes and the harness answers, and the page's document. Nothing
// of them moving for `stillMs` fails the wait; a slow machine alone does not.
export async function waitFor(condition, stillMs = 5000) {
  const moving = () => JSON.stringify([globalThis.__VELMORA_HARNESS__.traffic(), globalThis.document?.body?.innerHTML.length])
  let last = moving()
  let since = Date.now()
  while (!(await condition())) {
    const now = moving()
    if (now !== last) {
      last = now
      since = Date.now()
    } else if (Date.now() - since > stillMs) {
      throw new Error(`condition not met, and nothing moved for ${stillMs} ms`)
    }
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

// The harness records every call the page makes, at the moment it is made; a
// case looks only at the calls made since it started recording.
let mark = 0
const calls = () => globalThis.__VELMORA_HARNESS__.calls

export function startRecording() {
  mark = calls().length
}

function recordedSince(cmd) {
  return calls()
    .slice(mark)
    .filter((call) => call.cmd === cmd)
    .map((call) => call.args)
}

// The texts of the "notify-error" events sent since recording started.
export async function notifiedErrors() {
  return recordedSince('plugin:event|emit')
    .filter((args) => args.event === 'notify-error')
    .map((args) => args.payload)
}

// The page's log records ({ level, message, location }) since recording started.
export async function loggedRecords() {
  return recordedSince('plugin:log|log')
}
