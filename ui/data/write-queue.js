// Writes of one record (a pupil's assessment, a pupil's result for one skill) are
// sent as the teacher types, one per change. Sent side by side they could finish in
// any order and an older text could overwrite a newer one, so every write of a
// record goes through a queue of its own: it starts only once the previous write of
// that record has settled. Each task carries the ids and a copy of the record taken
// when the change was made, so it always stores what the teacher had on screen.
//
// Every write is also one the window waits for when it is asked to close, so
// what was typed reaches the database before the window goes.
//
// The queues live at module level: a card or page that is left and opened again
// (another skill, another pupil, and back) still finds the writes it left pending.

import { keepUntilSettled } from '../shell/window-close.js'

const tails = new Map()

/** Key of the queue of one pupil's assessment. */
export function evaluationKey(studentId) {
  return `evaluation:${studentId}`
}

/** Key of the queue of one pupil's result for one skill. */
export function skillResultKey(studentId, skillId) {
  return `skill:${studentId}:${skillId}`
}

/**
 * Runs `task` after every task queued before it under `key` has settled, and
 * resolves or rejects as the task does. A failed write does not stop the ones
 * behind it: the next change carries the whole record again.
 */
export function enqueueWrite(key, task) {
  return enqueueWrites([key], task)
}

/**
 * Runs `task` once every task queued before it under any of `keys` has settled,
 * and holds all of those queues until it settles itself: one write of several
 * records (a group validation writes one result per pupil in one transaction)
 * neither overtakes nor is overtaken by a write of any of them.
 */
export function enqueueWrites(keys, task) {
  const previous = Promise.all(keys.map((key) => tails.get(key) ?? Promise.resolve()))
  const run = keepUntilSettled(previous.then(() => task()))
  const tail = run.then(
    () => {},
    () => {},
  )
  for (const key of keys) tails.set(key, tail)
  tail.then(() => {
    for (const key of keys) if (tails.get(key) === tail) tails.delete(key)
  })
  return run
}

/**
 * Resolves once every write queued so far under `key` has settled. A read of the
 * record waits for it, so it never shows a text older than the last change.
 */
export function afterWrites(key) {
  return tails.get(key) ?? Promise.resolve()
}

export function useWriteQueue() {
  return { enqueueWrite, enqueueWrites, afterWrites, evaluationKey, skillResultKey }
}
