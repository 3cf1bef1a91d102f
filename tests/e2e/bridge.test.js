// The command bridge in the real window: the page's calls reach the
// plug-ins and the application's commands, events come back to the page's
// own listeners, and page log records land in Velmora.log.
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { launchApp } from './lib/app.js'
import { startSite } from './lib/site.js'

describe('the command bridge', () => {
  let app
  beforeAll(async () => {
    app = await launchApp()
    await app.waitForElement('#app .q-layout')
  })
  afterAll(async () => {
    await app?.quit()
    app?.folders.remove()
  })

  test('a page call of plugin:app|version answers "1.2.5"', async () => {
    expect(await app.invoke('plugin:app|version')).toBe('1.2.5')
  })

  test('an event emitted by the page comes back to its own listener, payload intact', async () => {
    // A payload that would break out of a script if it were pasted in.
    const payload = { text: '"); alert(1); ("\u2028</script><!--', nested: ['é', 1, null] }
    const received = await app.run(
      `
      const internals = window.__VELMORA_INTERNALS__
      const got = new Promise((resolve) => {
        const handler = internals.registerCallback((event) => resolve(event))
        internals.invoke('plugin:event|listen', { event: 'bridge-check', target: { kind: 'Any' }, handler })
          .then(() => internals.invoke('plugin:event|emit', { event: 'bridge-check', payload: args[0] }))
      })
      return await got
    `,
      payload,
    )
    expect(received).toEqual({ event: 'bridge-check', id: expect.any(Number), payload })
  })

  test('a log record sent by the page appears in Velmora.log with its location', async () => {
    await app.invoke('plugin:log|log', {
      level: 5,
      message: 'Erreur de la page « test »',
      location: 'ui/data/app-error.js:12:7',
    })
    await app.waitUntil(
      () => app.readLog().includes('[webview:ui/data/app-error.js:12:7][ERROR] Erreur de la page « test »'),
      5000,
      'the page record in the log file',
    )
  })

  test('answers given later, off the main thread, reach the page: SQL and files', async () => {
    const rows = await app.run(`
      const invoke = window.__VELMORA_INTERNALS__.invoke
      const dir = await invoke('plugin:path|resolve_directory', { directory: 'AppConfig' })
      await invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } })
      const file = await invoke('plugin:path|join', { paths: [dir, 'bridge.json'] })
      await invoke('plugin:fs|write_text_file', { path: file, data: '{"a":1}' })
      const db = await invoke('plugin:sql|load', { db: 'sqlite:' + dir + '/bridge check.sqlite' })
      await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE t (a, b)', values: [] })
      await invoke('plugin:sql|execute', { db, query: 'INSERT INTO t VALUES ($2, $1)', values: ['un', 2] })
      const rows = await invoke('plugin:sql|select', { db, query: 'SELECT * FROM t', values: [] })
      await invoke('plugin:sql|close', { db })
      return { rows, text: await invoke('plugin:fs|read_text_file', { path: file }) }
    `)
    expect(rows).toEqual({ rows: [{ a: 2, b: 'un' }], text: '{"a":1}' })
  })

  test('bursts of hundreds of calls in flight are all answered, and the program lives on', async () => {
    // A teacher typing quickly sends one write per keystroke; the answers
    // come back while more calls are still arriving.
    for (let round = 0; round < 4; round++) {
      const answers = await app.run(`
        const invoke = window.__VELMORA_INTERNALS__.invoke
        const dir = await invoke('plugin:path|resolve_directory', { directory: 'AppConfig' })
        await invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } })
        const db = await invoke('plugin:sql|load', { db: 'sqlite:' + dir + '/burst.sqlite' })
        const calls = []
        for (let i = 0; i < 300; i++) {
          calls.push(invoke('plugin:sql|select', { db, query: 'SELECT ?1 AS n, ?2 AS text', values: [i, 'é'.repeat(2000)] }))
        }
        const rows = await Promise.all(calls)
        return rows.filter((r, i) => r[0].n === i && r[0].text.length === 2000).length
      `)
      expect(answers).toBe(300)
    }
    expect(await app.invoke('plugin:app|version')).toBe('1.2.5')
  })

  test('the page reads the OS facts it was given and its window through the getters', async () => {
    const facts = await app.run(`
      const internals = window.__VELMORA_INTERNALS__
      const invoke = internals.invoke
      return {
        os: internals.os,
        sep: internals.pathSep,
        windows: await invoke('plugin:window|get_all_windows'),
        title: await invoke('plugin:window|title'),
        resizable: await invoke('plugin:window|is_resizable'),
        size: await invoke('plugin:webview|webview_size'),
        platform: await invoke('plugin:os|platform'),
      }
    `)
    expect(facts.os).toMatchObject({ platform: 'linux', family: 'unix', osType: 'linux', exeExtension: '' })
    expect(facts).toMatchObject({ sep: '/', windows: ['main'], title: 'main', resizable: true, platform: 'linux' })
    expect(facts.size.width).toBeGreaterThan(0)
  })

  test('refusals reach the page as plain texts, and the commands answer', async () => {
    const refusal = (cmd, args) =>
      app.run('try { await window.__VELMORA_INTERNALS__.invoke(args[0], args[1]); return null } catch (e) { return e }', cmd, args)
    expect(await refusal('plugin:fs|write_file', {})).toBe('Command plugin:fs|write_file not allowed by ACL')
    expect(await refusal('Get_version', {})).toBe('Command Get_version not found')
    expect(await refusal('copy_picture', { src: '/a', dest: '/b' })).toBe(
      'invalid args `resize` for command `copy_picture`: command copy_picture missing required key resize',
    )
    expect(await app.invoke('get_sha256_hash', { strToHash: 'abc' })).toBe(
      'BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD',
    )
  })

  test('a message nested 100,000 levels deep is refused with a clear text, and the program lives on', async () => {
    // Written as text and posted to the handler itself: the page's own
    // JSON.stringify gives up long before such a depth.
    const answer = await app.run(`
      const deep = '['.repeat(100000) + '1' + ']'.repeat(100000)
      const text = '{"cmd":"plugin:log|log","args":{"level":3,"message":"x","extra":' + deep + '}}'
      return JSON.parse(await window.webkit.messageHandlers.velmora.postMessage(text))
    `)
    expect(answer).toEqual({ ok: false, error: 'the message nests deeper than 512 levels' })
    expect(await app.invoke('plugin:app|version')).toBe('1.2.5')
  })

  // Last, as it leaves the application's page.
  test('a page of another origin in the window is refused every call, own commands included', async () => {
    await app.driver.get('about:blank')
    await app.waitUntil(async () => (await app.driver.executeScript('return location.href')) === 'about:blank', 10000, 'the blank page')
    const refusal = (cmd, args) =>
      app.run('try { await window.__VELMORA_INTERNALS__.invoke(args[0], args[1]); return null } catch (e) { return e }', cmd, args)
    expect(await refusal('plugin:app|version', {})).toBe('Command plugin:app|version not allowed by ACL')
    expect(await refusal('get_sha256_hash', { strToHash: 'abc' })).toBe('Command get_sha256_hash not allowed by ACL')
  })
})

describe('answers given long after their call', () => {
  let app
  let site
  afterAll(async () => {
    await app?.quit()
    app?.folders.remove()
    await site?.close()
  })

  test('large answers after the page has been quiet for a while all arrive, and the program lives on', async () => {
    // Once the scenario's own calls begin, the site holds each change log it
    // is asked for until the scenario lets it go, so the answers come as late
    // as the scenario chooses; the start-up's check gets an empty one.
    const held = []
    let holding = false
    site = await startSite({
      '/changelog': (request, response) => (holding ? held.push(response) : response.end('')),
    })
    app = await launchApp({ env: { VELMORA_SITE_URL: site.url } })
    // The start-up's own calls are over once the automatic check has asked
    // for the version and the change log.
    await app.waitUntil(
      () => site.firstRequest('/version') && site.requests.some((r) => r.path === '/changelog' && !r.open),
      20000,
      'the automatic check',
    )
    holding = true

    await app.run(
      `window.late = [0, 1, 2, 3].map(() =>
         window.__VELMORA_INTERNALS__.invoke('get_changelog').then(
           (text) => text.length, (error) => 'erreur ' + error))
       return true`,
    )
    await app.waitUntil(() => held.length === 4, 20000, 'the four change log requests')
    // Just under the largest document the program takes.
    const size = 1000 * 1000
    const letGo = (response) =>
      new Promise((resolve) => {
        response.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': String(size) })
        response.end(Buffer.alloc(size, 'l'), resolve)
      })
    // WebKit writes every reply out with a script context of its own, which
    // it replaces after ten seconds without a message: the first answers come
    // after the page has sent nothing for longer than that. This quiet time
    // is the scenario itself, not a wait for something to happen.
    await new Promise((resolve) => setTimeout(resolve, 12000))
    for (const response of held.slice(0, 3)) await letGo(response)
    // The last one after a new call has brought WebKit a new context.
    expect(await app.invoke('plugin:app|version')).toBe('1.2.5')
    await letGo(held[3])
    expect(await app.run('return await Promise.all(window.late)')).toEqual([size, size, size, size])
    expect(await app.invoke('plugin:app|version')).toBe('1.2.5')
  })
})
