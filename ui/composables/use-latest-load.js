// Loads may answer out of order, so only the answer of the latest load is
// kept; an older answer would put back what the teacher has already left.
//
// useLatestAnswer() gives `load(read, keep, { still, failed })`: it calls
// read() at once; its answer goes to keep() only when no later load began
// meanwhile and still() (when given) holds; a failure goes to failed() on the
// same terms and is passed on, so an uncaught one reaches the page's display
// of unhandled rejections. It resolves once the answer is handled.
// load.drop() drops the answers of the loads begun so far.
//
// useLatestLoad(currentId, read, keep) loads what a view shows for one
// classroom or pupil: once as the view is set up, then each time the id
// changes, keeping the answer only for the id still shown.
import { watch } from 'vue'

export function useLatestAnswer() {
  let loadCount = 0
  function load(read, keep, { still = () => true, failed } = {}) {
    const mine = ++loadCount
    const latest = () => mine === loadCount && still()
    let reading
    try {
      reading = Promise.resolve(read())
    } catch (error) {
      reading = Promise.reject(error)
    }
    return reading.then(
      (answer) => {
        if (latest()) keep(answer)
      },
      (error) => {
        if (latest()) failed?.(error)
        throw error
      },
    )
  }
  // The answers of the loads begun so far are dropped: what they would show
  // was replaced at once by the caller.
  load.drop = () => {
    loadCount++
  }
  return load
}

export function useLatestLoad(currentId, read, keep) {
  const load = useLatestAnswer()

  function refresh() {
    const id = currentId()
    load(() => read(id), keep, { still: () => id === currentId() })
  }

  refresh()
  watch(currentId, () => {
    refresh()
  })
}
