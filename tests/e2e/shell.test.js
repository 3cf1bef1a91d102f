// The native shell as a teacher meets it: the window shows the embedded page,
// any address of the application reloads it, the served policy refuses
// scripts of unknown origin, and local pictures show through the asset
// protocol except from hidden folders.
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launchApp } from './lib/app.js'

// A 2 × 1 PNG, enough for the browser to decode and lay out.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwHwyBNAMAOeQF+zvJ2xQAAAAASUVORK5CYII=', 'base64')

describe('the native shell', () => {
  let app
  beforeAll(async () => {
    app = await launchApp()
  })
  afterAll(async () => {
    await app?.quit()
    app?.folders.remove()
  })

  test('shows the embedded page at the root with the Vue and Quasar root mounted', async () => {
    await app.waitForElement('#app .q-layout')
    expect(await app.path()).toBe('/')
    expect(await app.driver.executeScript('return location.origin')).toBe('velmora://localhost')
    const title = await app.driver.executeScript('return document.querySelector("script[type=module]").getAttribute("src")')
    expect(title).toMatch(/^\/assets\/index-.*\.js$/)
  })

  test('reloading on an address of the application shows the index page again', async () => {
    const route = '/0c9f7f3e-1111-4aaa-8bbb-123456789abc/9e2b7c1d-2222-4ccc-9ddd-abcdefabcdef'
    await app.driver.executeScript(`history.pushState({}, '', '${route}'); location.reload()`)
    // The new document read its route from the address: the pupil page it
    // opened finds no such pupil and leads on to the classroom's address. Only
    // then is the address settled for the cases that follow.
    const classroom = route.slice(0, route.lastIndexOf('/'))
    await app.waitUntil(async () => (await app.path()) === classroom, 15000, "the missing pupil's classroom")
    await app.waitForElement('#app .q-layout')
  })

  test('an inline script added at run time is refused while the bundle runs', async () => {
    const outcome = await app.run(`
      window.__inlineRan = false
      const violation = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true }))
      const s = document.createElement('script')
      s.textContent = 'window.__inlineRan = true'
      document.head.appendChild(s)
      const directive = await Promise.race([violation, new Promise((r) => setTimeout(() => r('none'), 3000))])
      return { ran: window.__inlineRan, directive, mounted: !!document.querySelector('#app .q-layout') }
    `)
    expect(outcome.ran).toBe(false)
    expect(outcome.directive).toMatch(/^script-src/)
    expect(outcome.mounted).toBe(true)
  })

  test('a picture of a temporary folder shows; one in a hidden folder gets 403 and a log line', async () => {
    const visible = join(app.folders.root, 'pictures', 'élève 1.png')
    const hidden = join(app.folders.root, '.hidden', 'secret.png')
    for (const file of [visible, hidden]) {
      mkdirSync(join(file, '..'), { recursive: true })
      writeFileSync(file, PNG)
    }
    const load = (path) =>
      app.run(
        `const img = new Image()
         const url = 'asset://localhost/' + encodeURIComponent(args[0])
         const shown = await new Promise((resolve) => {
           img.onload = () => resolve(img.naturalWidth)
           img.onerror = () => resolve(0)
           img.src = url
           document.body.appendChild(img)
         })
         return shown`,
        path,
      )
    // The page's policy lets it load images only (no fetch), so the refusal's
    // 403 shows as a picture that does not load and the protocol's log line.
    expect(await load(visible)).toBe(2)
    expect(await load(hidden)).toBe(0)
    await app.waitUntil(
      () => app.readLog().includes(`asset protocol not configured to allow the path: ${hidden}`),
      5000,
      'the refusal in the log',
    )
  })

  test('a link to another site leaves the page where it is', async () => {
    const before = await app.path()
    await app.run(`
      const a = document.createElement('a')
      a.href = 'https://example.invalid/elsewhere'
      a.textContent = 'ailleurs'
      document.body.appendChild(a)
      a.click()
      a.remove()
    `)
    await app.waitUntil(() => app.readLog().includes('https://example.invalid/elsewhere'), 5000, 'the refused navigation in the log')
    expect(await app.driver.executeScript('return location.origin')).toBe('velmora://localhost')
    expect(await app.path()).toBe(before)
    await app.waitForElement('#app .q-layout')
  })
})
