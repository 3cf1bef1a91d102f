// How the program draws on this display: Xvfb's GL is Mesa's llvmpipe, a
// software renderer, so the pages are painted on the CPU and the windows drawn
// by GTK's cairo renderer (a GL stack in the program's own process would only
// cost memory). VELMORA_RENDER_PATH=webkit keeps the toolkits' own choice.
import { afterEach, describe, expect, test } from 'vitest'
import { launchApp } from './lib/app.js'

describe('rendering path on a software GL display', () => {
  let app
  afterEach(async () => {
    await app?.quit()
    app?.folders.remove()
    app = undefined
  })

  const drawnBy = async (env) => {
    app = await launchApp({ env })
    await app.waitForVisible('.q-toolbar')
    let line
    await app.waitUntil(
      () => (line = app.readLog().match(/window `main` drawn by (\w+)/)),
      10000,
      'the renderer in the log',
    )
    return { renderer: line[1], log: app.readLog() }
  }

  test('pages painted on the CPU, the window drawn with cairo', async () => {
    const { renderer, log } = await drawnBy({})
    expect(log).toMatch(/is a software one: pages painted on the CPU, without compositing, windows drawn with cairo/)
    expect(renderer).toBe('GskCairoRenderer')
  })

  test('VELMORA_RENDER_PATH=webkit leaves the choice to the toolkits', async () => {
    const { renderer, log } = await drawnBy({ VELMORA_RENDER_PATH: 'webkit' })
    expect(log).not.toMatch(/software one/)
    expect(renderer).not.toBe('GskCairoRenderer')
  })
})
