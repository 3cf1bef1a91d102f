// The router's history, kept in the window's own History: the address follows
// the route with one History call per navigation.
//
// WebKit refuses more than 100 pushState/replaceState calls in 10 seconds with a
// SecurityError. The router's stock web history spends two calls on every push
// and, once refused, loads the whole page again, so a teacher going quickly
// through the pupils saw the program start anew on its first classroom. Here a
// refused call changes nothing on screen: the navigation goes on in the page,
// and the address catches up as soon as the window takes calls again.

const retryDelayMs = 1000

function windowPath() {
  const { pathname, search, hash } = window.location
  return pathname + search + hash
}

function refused(error) {
  return error?.name === 'SecurityError'
}

export function createPageHistory() {
  const listeners = []
  let location = windowPath()
  let state = window.history.state
  // The latest address and state the window has not taken yet, and whether it
  // adds an entry (a push) or replaces the current one.
  let pending = null
  let retryTimer = null
  // A location whose next "popstate" comes from our own go() and is not told.
  let pausedAt = null

  function call(push, entryState, url) {
    try {
      window.history[push ? 'pushState' : 'replaceState'](entryState, '', url)
      return true
    } catch (error) {
      if (refused(error)) return false
      throw error
    }
  }

  function scheduleRetry() {
    if (retryTimer === null) retryTimer = setTimeout(retry, retryDelayMs)
  }

  function retry() {
    retryTimer = null
    if (pending === null) return
    if (call(pending.push, pending.state, pending.url)) pending = null
    else scheduleRetry()
  }

  // One History call at most. While earlier entries wait, the new one joins
  // them: a burst of pushes becomes one entry holding the latest address.
  function commit(push, entryState, url) {
    if (pending !== null) push = push || pending.push
    if (call(push, entryState, url)) {
      pending = null
    } else {
      pending = { push, state: entryState, url }
      scheduleRetry()
    }
  }

  function forgetPending() {
    pending = null
    clearTimeout(retryTimer)
    retryTimer = null
  }

  function replace(to, data) {
    state = { ...state, current: to, replaced: true, ...data, position: state.position }
    commit(false, state, to)
    location = to
  }

  function push(to, data) {
    state = {
      back: location,
      current: to,
      forward: null,
      replaced: false,
      scroll: null,
      ...data,
      position: state.position + 1,
    }
    commit(true, state, to)
    location = to
  }

  function onPopState(event) {
    // The window's entry is what counts again: an address still waiting is dropped.
    forgetPending()
    const from = location
    const fromState = state
    location = windowPath()
    const ours = typeof event.state?.position === 'number'
    if (!ours) {
      replace(location)
    } else {
      state = event.state
      if (pausedAt !== null && pausedAt === from) {
        pausedAt = null
        return
      }
    }
    const delta = ours ? event.state.position - fromState.position : 0
    const direction = delta > 0 ? 'forward' : delta < 0 ? 'back' : ''
    for (const listener of [...listeners]) listener(location, from, { delta, type: 'pop', direction })
  }

  // An entry written by someone else (or none) gets a state of ours.
  if (typeof state?.position !== 'number') {
    state = {
      ...state,
      back: null,
      current: location,
      forward: null,
      position: window.history.length - 1,
      replaced: true,
      scroll: null,
    }
    commit(false, state, location)
  }
  window.addEventListener('popstate', onPopState)

  const history = {
    base: '',
    push,
    replace,
    go(delta, triggerListeners = true) {
      if (!triggerListeners) pausedAt = location
      window.history.go(delta)
    },
    listen(callback) {
      listeners.push(callback)
      return () => {
        const index = listeners.indexOf(callback)
        if (index > -1) listeners.splice(index, 1)
      }
    },
    createHref: (to) => to,
    destroy() {
      listeners.length = 0
      forgetPending()
      window.removeEventListener('popstate', onPopState)
    },
  }
  Object.defineProperty(history, 'location', { enumerable: true, get: () => location })
  Object.defineProperty(history, 'state', { enumerable: true, get: () => state })
  return history
}
