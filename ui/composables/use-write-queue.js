// Writes of one record (a pupil's assessment, a pupil's result for one skill) are
// sent as the teacher types, one per change. Sent side by side they could finish in
// any order and an older text could overwrite a newer one, so every write of a
// record goes through a queue of its own: it starts only once the previous write of
// that record has settled. Each task carries the ids and a copy of the record taken
// when the change was made, so it always stores what the teacher had on screen.
//
// The queues live at module level: a card or page that is left and opened again
// (another skill, another pupil, and back) still finds the writes it left pending.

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
  const previous = tails.get(key) ?? Promise.resolve()
  const run = previous.then(() => task())
  const tail = run.then(
    () => {},
    () => {},
  )
  tails.set(key, tail)
  tail.then(() => {
    if (tails.get(key) === tail) tails.delete(key)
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

/**
 * Resolves once every write queued so far, under any key, has settled, and
 * the writes queued meanwhile too.
 */
export async function afterAllWrites() {
  while (tails.size > 0) await Promise.all(tails.values())
}

// Before its window closes (Ctrl+Q), the shell asks the page for the writes it
// has under way and waits for them (src/shell/settle_writes.js): what the
// teacher typed last is not lost with the page.
if (typeof window !== 'undefined') {
  window.addEventListener('velmora:settle', (event) => event.detail?.pending?.push(afterAllWrites()))
}

export function useWriteQueue() {
  return { enqueueWrite, afterWrites, evaluationKey, skillResultKey }
}
