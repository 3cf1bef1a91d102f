// How the program draws on this display: Xvfb's GL is Mesa's llvmpipe, a
// software renderer, so the pages are composited from layers that Skia paints
// on the CPU, and the windows are drawn by GTK's GL renderer.
// VELMORA_RENDER_PATH names another path, or keeps the toolkits' own choice.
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
    await app.waitUntil(() => (line = app.readLog().match(/window `main` drawn by (\w+)/)), 10000, 'the renderer in the log')
    return { renderer: line[1], log: app.readLog() }
  }

  test.each([
    [
      'nothing set: layers painted on the CPU, the window drawn with GL',
      {},
      /is a software one: render path always-cpu-gl/,
      'GskGLRenderer',
    ],
    [
      'VELMORA_RENDER_PATH=never-cpu-cairo: no compositing, the window drawn with cairo',
      { VELMORA_RENDER_PATH: 'never-cpu-cairo' },
      /render path never-cpu-cairo set by VELMORA_RENDER_PATH/,
      'GskCairoRenderer',
    ],
  ])('%s', async (_, env, logged, renderer) => {
    const drawn = await drawnBy(env)
    expect(drawn.log).toMatch(logged)
    expect(drawn.renderer).toBe(renderer)
  })

  test('VELMORA_RENDER_PATH=webkit leaves the choice to the toolkits', async () => {
    const { renderer, log } = await drawnBy({ VELMORA_RENDER_PATH: 'webkit' })
    expect(log).not.toMatch(/software one/)
    expect(renderer).not.toBe('GskCairoRenderer')
  })
})
