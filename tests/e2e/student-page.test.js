// The pupil page in the real window: opening a pupil, the filter, recording and
// validating a result, the texts written as they are typed, renaming and deleting.
import { afterEach, describe, expect, test } from 'vitest'
import { launchApp } from './lib/app.js'
import { closeApp } from './classroom-steps.js'
import { studentSteps } from './student-steps.js'

let app
afterEach(() => closeApp(app))

async function start() {
  app = await launchApp()
  const ui = studentSteps(app)
  const fixture = await ui.classroomWithPupils()
  return { ui, ...fixture }
}

describe('pupil page', () => {
  test('opening a pupil shows where it stands; the filter unfolds the tree at the fourth character', async () => {
    const { ui, classroomId, pupils } = await start()
    const alice = pupils.find((p) => p.name === 'Alice')
    await ui.openPupil('Alice')
    expect(await app.path()).toBe(`/${classroomId}/${alice.id}`)
    await app.waitForElement('[data-testid=student-breadcrumbs]')
    expect(await ui.breadcrumbs()).toEqual([
      { text: '', href: '/' },
      { text: 'Petite Section A', href: `/${classroomId}` },
      { text: 'Alice', href: `/${classroomId}/${alice.id}` },
    ])

    await app.waitForElement('[data-testid=student-tree] .q-tree__node-header')
    const folded = await ui.visibleNodes()
    const filter = await app.waitForVisible('input[data-testid=student-filter]')
    for (const [text, unfolded] of [
      ['c', false],
      ['co', false],
      ['com', false],
      ['comp', true],
    ]) {
      await ui.type(filter, text)
      await app.waitUntil(async () => (await filter.getAttribute('value')) === text, 5000, `filter "${text}"`)
      const shown = await app.driver.executeScript(() =>
        [...document.querySelectorAll('[data-testid=student-tree] .q-tree__node-header')]
          .filter((h) => h.offsetParent !== null)
          .map((h) => ({ text: h.textContent.toLowerCase(), depth: h.closest('.q-tree__node--child') ? 2 : 0 })),
      )
      const skillsShown = shown.filter((n) => n.depth === 2).length
      if (unfolded) expect(skillsShown).toBeGreaterThan(0)
      else expect(skillsShown).toBe(0)
    }
    await ui.press(await app.waitForVisible('[data-testid=student-filter-clear]'))
    await app.waitUntil(async () => (await filter.getAttribute('value')) === '', 5000, 'the filter emptied')
    // The whole tree, still unfolded, and the focus back in the field.
    const total = (await ui.sql('SELECT COUNT(*) AS n FROM student_skill WHERE student = $1', [alice.id]))[0].n
    await app.waitUntil(async () => (await ui.visibleNodes()) === total, 5000, 'every node shown')
    expect(folded).toBeLessThan(total)
    expect(await app.driver.executeScript(() => document.activeElement?.closest('[data-testid=student-filter]') != null)).toBe(true)
  })

  test('the classroom page stays until the pupil is shown whole; a domain unfolded later shows its skills and marks', async () => {
    const { ui, pupils } = await start()
    const ids = Object.fromEntries(pupils.map((p) => [p.name, p.id]))
    const { path, title } = await ui.firstSkillPath(ids.Alice)
    await app.invoke('plugin:sql|execute', {
      db: ui.databaseKey(),
      query: 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
      values: [JSON.stringify({ comment: '', obtainingMonth: 'Octobre', valid: true, picture: '', skillId: path[2] }), ids.Alice, path[2]],
    })
    // Every state of the document from the click on: a pupil page without its
    // name, its tree or the assessment's toolbar would be an empty or
    // half-filled page on screen.
    await app.driver.executeScript(() => {
      window.__halfPages = 0
      new MutationObserver(() => {
        const view = document.querySelector('.student-view')
        if (
          view &&
          !(
            view.querySelector('[data-testid=student-name]') &&
            view.querySelector('[data-testid=student-tree] .q-tree__node-header') &&
            view.querySelector('[data-testid=student-evaluation] .q-editor__toolbar .q-btn')
          )
        )
          window.__halfPages++
      }).observe(document.body, { childList: true, subtree: true, characterData: true })
    })
    await ui.openPupil('Alice')
    expect(await app.driver.executeScript(() => window.__halfPages)).toBe(0)

    // Unfolded after the page is drawn, the domain and its main skill show the
    // skill, its mark and its card.
    expect(await ui.nodeShown(path[2])).toBe(false)
    await ui.selectSkill(path)
    await app.waitForText(title, { css: '[data-testid=skill-form-title]', exact: true })
    await app.waitForVisible(`[data-node-id="${path[2]}"] [data-testid=skill-valid]`)
    // Another pupil: the same skill unfolded, without Alice's mark; and back.
    await ui.openPupil('Bruno')
    // The click set off no fade in the side menu (each of its frames would
    // paint the window again); only the click's ripple may still run.
    expect(
      await app.driver.executeScript(() => {
        const item = document.querySelector('.q-drawer .q-item--active')
        const helper = item.querySelector('.q-focus-helper')
        const styles = [
          getComputedStyle(item),
          getComputedStyle(helper),
          getComputedStyle(helper, '::before'),
          getComputedStyle(helper, '::after'),
        ]
        return {
          fades: styles.filter((style) => style.transitionDuration.split(',').some((d) => parseFloat(d) > 0)).length,
          running: document.getAnimations().filter((a) => a.effect?.target?.closest?.('.q-drawer') && !a.effect.target.closest('.q-ripple'))
            .length,
        }
      }),
    ).toEqual({ fades: 0, running: 0 })
    await app.waitForVisible(`[data-node-id="${path[2]}"]`)
    expect(await ui.count(`[data-node-id="${path[2]}"] [data-testid=skill-valid]`)).toBe(0)
    await ui.openPupil('Alice')
    await app.waitForVisible(`[data-node-id="${path[2]}"] [data-testid=skill-valid]`)
    expect(await app.driver.executeScript(() => window.__halfPages)).toBe(0)
  })

  test('a month stores the result, "Valider" checks the skill and the side menu counts it', async () => {
    const { ui, pupils } = await start()
    const alice = pupils.find((p) => p.name === 'Alice')
    await ui.openPupil('Alice')
    const { path, title } = await ui.firstSkillPath(alice.id)
    await ui.selectSkill(path)
    await app.waitForText(title, { css: '[data-testid=skill-form-title]', exact: true })

    const validate = await app.waitForVisible('[data-testid=skill-validate]')
    expect(await validate.isEnabled()).toBe(false)
    // The tooltip stands on the block around the disabled button.
    await app.driver.executeScript((b) => b.parentElement.dispatchEvent(new MouseEvent('mouseenter')), validate)
    await app.waitForText("Le mois d'obtention doit être sélectionné", { css: '.q-tooltip' })

    await ui.chooseOption('[data-testid=result-month]', 'Octobre')
    await app.waitUntil(async () => (await ui.result(alice.id, path[2]))?.obtainingMonth === 'Octobre', 5000, 'the month stored')
    expect(await ui.result(alice.id, path[2])).toMatchObject({ skillId: path[2], obtainingMonth: 'Octobre', valid: false })
    await app.waitUntil(() => validate.isEnabled(), 5000, '"Valider" enabled')
    const dialsBefore = await ui.count('[data-testid=progress-dial]')

    await ui.press(validate)
    await app.waitForVisible(`[data-node-id="${path[2]}"] [data-testid=skill-valid]`)
    await app.waitUntil(
      async () => (await ui.sideMenu()).find((p) => p.name === 'Alice')?.chip === '1',
      10000,
      'the side-menu count of Alice',
    )
    expect(await ui.result(alice.id, path[2])).toMatchObject({ obtainingMonth: 'Octobre', valid: true })
    // The dials keep the counts of the last tree load.
    expect(await ui.count('[data-testid=progress-dial]')).toBe(dialsBefore)

    // A comment changes no count: its keys write the result, one statement
    // each, and never read the pupil list again.
    // The bridge object is frozen: the messages are read where it hands them to WebKit.
    await app.driver.executeScript(() => {
      const handler = window.webkit.messageHandlers.velmora
      const post = handler.postMessage.bind(handler)
      window.sentQueries = []
      handler.postMessage = (message) => {
        const { cmd, args } = JSON.parse(message)
        if (cmd.startsWith('plugin:sql|')) window.sentQueries.push(args.query ?? cmd)
        return post(message)
      }
    })
    const comment = 'Sans aide'
    await ui.typeQuickly(await app.waitForVisible('textarea[data-testid=result-comment]'), comment)
    await app.waitUntil(async () => (await ui.result(alice.id, path[2]))?.comment === comment, 10000, 'the comment stored')
    const sent = await app.driver.executeScript(() => window.sentQueries.filter((q) => !q.includes('SELECT data FROM student_skill')))
    expect(sent.filter((q) => /COUNT\(student_skill\.id\)/.test(q))).toEqual([])
    expect(sent.filter((q) => q.startsWith('UPDATE student_skill'))).toHaveLength(comment.length)
    expect((await ui.sideMenu()).find((p) => p.name === 'Alice')?.chip).toBe('1')

    await ui.press(await app.waitForVisible('[data-testid=skill-unvalidate]'))
    await app.waitUntil(async () => (await ui.result(alice.id, path[2]))?.valid === false, 5000, 'the validation withdrawn')
    await app.waitUntil(
      async () => (await ui.sideMenu()).find((p) => p.name === 'Alice')?.chip === null,
      10000,
      'the side-menu count of Alice gone',
    )
    expect(await ui.result(alice.id, path[2])).toMatchObject({ obtainingMonth: 'Octobre', valid: false })
    await app.waitForVisible('[data-testid=skill-validate]')
    expect(await ui.count(`[data-node-id="${path[2]}"] [data-testid=skill-valid]`)).toBe(0)
  })

  test('a long comment and a long assessment typed quickly are stored whole', async () => {
    const { ui, pupils } = await start()
    const alice = pupils.find((p) => p.name === 'Alice')
    await ui.openPupil('Alice')
    const { path } = await ui.firstSkillPath(alice.id)
    await ui.selectSkill(path)

    const comment = 'Reconnaît les couleurs primaires et les nomme sans aide, '.repeat(4).trim()
    const assessment = 'Une année riche : Alice participe volontiers et progresse en langage. '.repeat(4).trim()
    const commentField = await app.waitForVisible('textarea[data-testid=result-comment]')
    await ui.typeQuickly(commentField, comment)
    const editor = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    await ui.typeQuickly(editor, assessment)

    // Straight to another pupil and back, while the writes may still be running.
    // A pupil's page is read once that pupil's writes have landed, so coming back
    // may wait for the queue of a burst like this one.
    await ui.openPupil('Bruno', 60000)
    await ui.openPupil('Alice', 60000)
    const shownComment = await app.waitForVisible('textarea[data-testid=result-comment]')
    await app.waitUntil(async () => (await shownComment.getAttribute('value')) === comment, 10000, 'the comment shown whole')
    const shownAssessment = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    await app.waitUntil(async () => (await shownAssessment.getText()) === assessment, 10000, 'the assessment shown whole')

    const folders = app.folders
    await app.quit()
    app = await launchApp({ folders })
    const again = studentSteps(app)
    await app.waitUntil(async () => (await again.sideMenu()).length === 3, 20000, 'the pupils after the restart')
    expect((await again.result(alice.id, path[2])).comment).toBe(comment)
    const rows = await again.sql('SELECT evaluation FROM student WHERE id = $1', [alice.id])
    expect(rows[0].evaluation.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ')).toBe(assessment)
    // Bruno received nothing of Alice's texts.
    const bruno = pupils.find((p) => p.name === 'Bruno')
    expect((await again.result(bruno.id, path[2])).comment).toBe('')
    expect((await again.sql('SELECT evaluation FROM student WHERE id = $1', [bruno.id]))[0].evaluation).toBe('')
    await again.openPupil('Alice')
    const restored = await app.waitForVisible('[data-testid=student-evaluation] .q-editor__content')
    expect(await restored.getText()).toBe(assessment)
  })

  test('renaming and deleting a pupil', async () => {
    const { ui, classroomId, pupils } = await start()
    const bruno = pupils.find((p) => p.name === 'Bruno')
    await ui.openPupil('Bruno')
    await ui.press(await app.waitForVisible('[data-testid=student-rename]'))
    await ui.waitForDialog("Renommer l'élève")
    const field = await app.waitForVisible('textarea[data-testid=edit-student-name-input]')
    await app.waitUntil(async () => (await field.getAttribute('value')) === 'Bruno', 5000, 'the stored name in the field')
    await app.waitUntil(() => app.driver.executeScript((f) => document.activeElement === f, field), 5000, 'the focus in the field')
    await ui.type(field, '')
    await app.waitForText('Le nom ne peut pas être vide', { css: '.q-dialog *' })
    await ui.type(field, 'Bruno Martin')
    await ui.press(await app.waitForVisible('[data-testid=edit-student-name-submit]'))
    await ui.waitForNoDialog()
    await app.waitUntil(async () => (await ui.pupilName()) === 'Bruno Martin', 5000, 'the new name in the header')
    await app.waitUntil(async () => (await ui.sideMenu()).some((p) => p.name === 'Bruno Martin'), 5000, 'the new name in the menu')
    expect((await ui.sql('SELECT name FROM student WHERE id = $1', [bruno.id]))[0].name).toBe('Bruno Martin')

    await ui.press(await app.waitForVisible('[data-testid=student-delete]'))
    await app.waitForText("Supprimer l'utilisateur ?")
    await ui.dialogButton('Annuler')
    await ui.waitForNoDialog()
    expect((await ui.sql('SELECT COUNT(*) AS n FROM student WHERE id = $1', [bruno.id]))[0].n).toBe(1)

    await ui.press(await app.waitForVisible('[data-testid=student-delete]'))
    await ui.dialogButton('Confirmer')
    await app.waitUntil(async () => (await app.path()) === `/${classroomId}`, 10000, 'the classroom page')
    await app.waitUntil(async () => (await ui.sideMenu()).length === 2, 10000, 'two pupils left')
    expect(await ui.sql('SELECT COUNT(*) AS n FROM student_skill WHERE student = $1', [bruno.id])).toEqual([{ n: 0 }])
    expect(await ui.sql('SELECT COUNT(*) AS n FROM student WHERE id = $1', [bruno.id])).toEqual([{ n: 0 }])
  })
})
