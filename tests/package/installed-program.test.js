// The program as the Debian package lays it out, unpacked into a scratch folder
// by scripts/test-package.sh (VELMORA_PACKAGE_ROOT names it) and started from
// there as the desktop's menu starts it: through the entry's Exec, the link on
// PATH. Its window carries the class the entry names and the icon the package
// puts in the desktop's theme, the classroom wizard shows, and the gallery
// finds the example pictures in the installed resource folder, not in the build
// tree.
import { execFileSync } from 'node:child_process'
import { readFileSync, realpathSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, expect, test } from 'vitest'
import { closeApp, launch } from '../e2e/classroom-steps.js'
import { studentSteps } from '../e2e/student-steps.js'

const root = process.env.VELMORA_PACKAGE_ROOT
if (!root) throw new Error('VELMORA_PACKAGE_ROOT names no unpacked package: run scripts/test-package.sh')
const entryText = readFileSync(join(root, 'usr/share/applications/fr.velmora-app.desktop'), 'utf8')
const entry = (key) => entryText.match(new RegExp(`^${key}=(.*)$`, 'm'))?.[1]
// The resource folder is the program's own, the link followed.
const skillsFolder = join(realpathSync(root), 'usr/lib/velmora/_up_/public/skills/')

// The X windows whose WM_CLASS instance or class is `name`, exactly, or null.
function windowsOfClass(name) {
  const found = new Set()
  for (const option of ['--classname', '--class']) {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', option, `^${name.replaceAll('.', '\\.')}$`], {
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'ignore'],
      })
      for (const id of ids.split('\n').filter(Boolean)) found.add(id)
    } catch {
      // xdotool ends with status 1 when it finds none.
    }
  }
  return found.size > 0 ? [...found] : null
}

let app
afterAll(() => closeApp(app))

test('started from its menu entry, the installed program opens its window, its wizard and its gallery of example pictures', async () => {
  expect(entry('Exec')).toBe('velmora')
  // The package's share folder is one of the desktop's data folders, as /usr/share is.
  const dataDirs = [join(root, 'usr/share'), process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'].join(':')
  app = await launch({ executable: join(root, 'usr/bin', entry('Exec')), env: { XDG_DATA_DIRS: dataDirs } })

  // The desktop matches the window to the entry (and so to its icon) by this class.
  const wmClass = entry('StartupWMClass')
  expect(wmClass).toBe('fr.velmora-app')
  const [window] = await app.waitUntil(() => windowsOfClass(wmClass), 30000, `a window of class ${wmClass}`)
  // Window managers that draw the icon themselves read it from the window.
  expect(execFileSync('xprop', ['-id', window, '_NET_WM_ICON'], { encoding: 'utf8' })).toMatch(/Icon \(\d+ x \d+\)/)

  const ui = studentSteps(app)
  // The wizard opens by itself on the first start; a classroom made in it, then
  // a pupil's first skill, whose picture field offers the gallery.
  const { pupils } = await ui.classroomWithPupils(['Alice'])
  const { path, title } = await ui.firstSkillPath(pupils[0].id)
  await ui.openPupil('Alice')
  await ui.selectSkill(path)
  await app.waitForText(title, { css: '[data-testid=skill-form-title]', exact: true })
  const open = await app.waitForElement('[data-testid=skill-form-card] [data-testid=picture-gallery-open]')
  await app.driver.executeScript((button) => button.click(), open)

  // Nine cards, each picture decoded from a file of the installed resource folder.
  const shown = await app.waitUntil(
    () =>
      app.run(`
        const images = [...document.querySelectorAll('[data-testid=gallery-card] img')]
        if (images.length !== 9) return null
        await Promise.all(images.map((image) => image.decode()))
        return images.map((image) => ({ src: image.currentSrc || image.src, width: image.naturalWidth }))
      `),
    30000,
    'the gallery with its nine pictures',
  )
  for (const { src, width } of shown) {
    expect(width).toBeGreaterThan(0)
    const file = decodeURIComponent(new URL(src).pathname).replace(/^\/+/, '/')
    expect(file.slice(0, skillsFolder.length)).toBe(skillsFolder)
  }
})
