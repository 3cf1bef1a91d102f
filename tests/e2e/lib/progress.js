// Waits that end on no progress rather than on a time from the start: a
// busy machine may take long, and that alone fails nothing; what stands still
// for `still` ms fails. The value read is compared as JSON.
export async function waitWhileMoving(read, done, what, { still = 30000, pace = 100 } = {}) {
  let last
  let lastText
  let since = Date.now()
  for (;;) {
    let value
    try {
      value = await read()
    } catch (error) {
      value = `(${error.message})`
    }
    if (await done(value)) return value
    const text = JSON.stringify(value)
    if (text !== lastText) {
      lastText = text
      last = value
      since = Date.now()
    } else if (Date.now() - since > still) {
      const error = new Error(`Timed out waiting for ${what}: ${JSON.stringify(last)} for ${still} ms`)
      error.last = last
      throw error
    }
    await new Promise((r) => setTimeout(r, pace))
  }
}

// The input the page has received (bridge.js): keys released, clicks.
export const inputSeen = (app) => app.driver.executeScript(() => window.__VELMORA_INTERNALS__.inputSeen())
