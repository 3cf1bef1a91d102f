// A teacher going quickly from pupil to pupil in the side menu: the window never
// loads the page again (and so never falls back to the first classroom), and a
// pupil's page never shows the check marks of the pupil shown before.
import { afterEach, expect, test } from 'vitest'
import { launchApp } from './lib/app.js'
import { closeApp } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'

let app
afterEach(() => closeApp(app))

const switches = 120

test(`${switches} quick pupil switches keep the page and show each pupil's own marks`, async () => {
  app = await launchApp()
  const ui = studentSteps(app)
  const { classroomId, pupils } = await ui.classroomWithPupils()
  const ids = Object.fromEntries(pupils.map((p) => [p.name, p.id]))
  const { rows } = await ui.firstSkillPath(ids.Alice)
  const skills = rows.filter((r) => r.depth === 2).map((r) => r.id)
  // Alice has two skills validated, Bruno one other, Chloé none; the first
  // skill is the one selected, so its card changes with the pupil too.
  const marks = { Alice: [skills[0], skills[1]], Bruno: [skills[2]], Chloé: [] }
  for (const [name, validated] of Object.entries(marks)) {
    for (const skillId of validated) {
      await app.invoke('plugin:sql|execute', {
        db: ui.databaseKey(),
        query: 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
        values: [JSON.stringify({ comment: '', obtainingMonth: 'Octobre', valid: true, picture: '', skillId }), ids[name], skillId],
      })
    }
  }

  await ui.openPupil('Chloé')
  const { path } = await ui.firstSkillPath(ids.Chloé)
  await ui.selectSkill(path)
  await app.waitForVisible('[data-testid=skill-validate]')
  await app.driver.executeScript(() => (window.__sameDocument = true))
  // The window's History budget is spent first, as by a burst of earlier
  // navigations: the switches below start with their History calls refused.
  // WebKit counts the calls per span of time; the span the earlier
  // navigations opened may end inside this loop, so it goes on well past one
  // span's budget of 100.
  const refused = await app.driver.executeScript(() => {
    for (let i = 0; i < 1000; i++) {
      try {
        history.replaceState(history.state, '')
      } catch (error) {
        return error.name
      }
    }
    return null
  })
  expect(refused).toBe('SecurityError')

  // The switches run in the page, each one as soon as the page before it is
  // complete; every change of the page in between is looked at.
  await app.driver.manage().setTimeouts({ script: 90000 })
  const outcome = await app.run(
    `
    const [order, marks, selected, count] = args
    const name = () => {
      const el = document.querySelector('[data-testid=student-name]')
      return el ? [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim() : null
    }
    const shownMarks = () =>
      [...document.querySelectorAll('[data-testid=student-tree] [data-testid=skill-valid]')]
        .map((el) => el.closest('[data-node-id]').dataset.nodeId)
        .sort()
    const card = () =>
      document.querySelector('[data-testid=skill-unvalidate]') ? 'validated'
        : document.querySelector('[data-testid=skill-validate]') ? 'open' : null
    const wrong = []
    const look = () => {
      const shown = name()
      const own = marks[shown] ?? []
      const foreign = shownMarks().filter((id) => !own.includes(id))
      const cardState = card()
      const cardWrong = cardState !== null && (cardState === 'validated') !== own.includes(selected)
      if (foreign.length > 0 || cardWrong) wrong.push({ shown, foreign, cardState })
    }
    const observer = new MutationObserver(look)
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
    const complete = (wanted) =>
      name() === wanted &&
      JSON.stringify(shownMarks()) === JSON.stringify([...marks[wanted]].sort()) &&
      card() === (marks[wanted].includes(selected) ? 'validated' : 'open')
    for (let i = 0; i < count; i++) {
      const wanted = order[i % order.length]
      const item = [...document.querySelectorAll('.q-drawer .q-item')].find(
        (el) => el.querySelector('.q-item__section--main').textContent.trim() === wanted)
      item.click()
      const deadline = Date.now() + 10000
      while (!complete(wanted)) {
        if (Date.now() > deadline) throw new Error('switch ' + i + ': the page of ' + wanted + ' never came')
        await new Promise((r) => setTimeout(r, 2))
      }
    }
    observer.disconnect()
    return { wrong: wrong.slice(0, 5), wrongCount: wrong.length }
    `,
    ['Alice', 'Bruno', 'Chloé'],
    marks,
    skills[0],
    switches,
  )
  expect(outcome).toEqual({ wrong: [], wrongCount: 0 })

  // The same document all along, and its address ends on the last pupil: once
  // the window takes History calls again, its current entry is the last
  // switch's own, the router's position after the 120 pushes (the refused ones
  // joined into one). Switches made faster than the window's budget comes back
  // leave that entry to be written after the last one, so it is waited for.
  expect(await app.driver.executeScript(() => window.__sameDocument === true)).toBe(true)
  const last = ['Alice', 'Bruno', 'Chloé'][(switches - 1) % 3]
  await app.waitUntil(
    async () =>
      JSON.stringify(await app.driver.executeScript(() => [location.pathname, history.state?.position])) ===
      JSON.stringify([`/${classroomId}/${ids[last]}`, switches + 1]),
    20000,
    'the address of the last pupil',
  )
  expect(await ui.pupilName()).toBe(last)
  expect(await app.driver.executeScript(() => window.__sameDocument === true)).toBe(true)

  // The window's own "back" goes to an entry before, in the same document, and
  // the page follows it. That entry may hold the same address (Chloé's page
  // before the switches), so it is told by its position.
  await app.driver.executeScript(() => history.back())
  await app.waitUntil(async () => (await app.driver.executeScript(() => history.state?.position)) < switches + 1, 10000, 'the entry before')
  const [, , backId] = (await app.path()).split('/')
  const backName = Object.keys(ids).find((name) => ids[name] === backId)
  expect(backName).toBeDefined()
  await app.waitUntil(async () => (await ui.pupilName()) === backName, 10000, `the page of ${backName}`)
  expect(await app.driver.executeScript(() => window.__sameDocument === true)).toBe(true)
})
