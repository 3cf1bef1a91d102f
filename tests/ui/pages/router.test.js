// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createAppRouter } from '../../../ui/router.js'

// The window's History as WebKit keeps it: at most 100 pushState/replaceState
// calls in 10 seconds, the others refused with a SecurityError. The page must
// never answer a refusal by loading itself again.
const limit = 100
const windowMs = 10000
let calls
let windowStart
let windowCalls
let reloads
let original

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  calls = 0
  windowStart = Date.now()
  windowCalls = 0
  reloads = []
  original = { push: window.history.pushState, replace: window.history.replaceState }
  for (const [name, real] of [
    ['pushState', original.push],
    ['replaceState', original.replace],
  ]) {
    window.history[name] = function (...args) {
      calls++
      if (Date.now() - windowStart > windowMs) {
        windowStart = Date.now()
        windowCalls = 0
      }
      if (windowCalls >= limit) throw new DOMException(`${name} more than ${limit} times`, 'SecurityError')
      windowCalls++
      return real.apply(window.history, args)
    }
  }
  vi.spyOn(window.location, 'assign').mockImplementation((url) => reloads.push(url))
  vi.spyOn(window.location, 'replace').mockImplementation((url) => reloads.push(url))
})

afterEach(() => {
  window.history.pushState = original.push
  window.history.replaceState = original.replace
  vi.restoreAllMocks()
  vi.useRealTimers()
})

const classroom = '0c9f7f3e-1111-4aaa-8bbb-123456789abc'
const pupils = ['a1', 'b2', 'c3'].map((p) => `/${classroom}/${p}`)

describe('router', () => {
  it('goes through 300 pupils in a row without loading the page again, one History call each', async () => {
    const router = createAppRouter()
    await router.push('/' + classroom)
    const before = calls
    for (let i = 0; i < 300; i++) await router.push(pupils[i % 3])

    expect(reloads).toEqual([])
    expect(calls - before).toBeLessThanOrEqual(300)
    expect(router.currentRoute.value).toMatchObject({ name: 'student', params: { studentId: 'c3' } })
    // Refused for now; the address catches up once the window takes calls again.
    expect(window.location.pathname).not.toBe(pupils[2])
    vi.advanceTimersByTime(windowMs + 1000)
    expect(window.location.pathname).toBe(pupils[2])
    expect(window.history.state).toMatchObject({ current: pupils[2] })

    // Later navigations write their address at once again.
    await router.push(pupils[0])
    expect(window.location.pathname).toBe(pupils[0])
    await router.replace('/' + classroom)
    expect(window.location.pathname).toBe('/' + classroom)
    expect(reloads).toEqual([])
  })
})
