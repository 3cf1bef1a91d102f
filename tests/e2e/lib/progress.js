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

// Waits until the page shows the dialog `title` alone, for as long as the page
// is still changing (a start-up on a busy machine): what stands still fails.
export const dialogAlone = (app, title) =>
  waitWhileMoving(
    () =>
      app.driver.executeScript(() => [
        [...document.querySelectorAll('.q-dialog .q-card .text-h6')].map((e) => e.textContent.trim()),
        document.body.innerHTML.length,
      ]),
    ([titles]) => JSON.stringify(titles) === JSON.stringify([title]),
    `the dialog "${title}" alone`,
  )
