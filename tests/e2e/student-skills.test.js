// The skill tree edited for the whole class, skills added for the class or one
// pupil, and a skill validated for a group, in the real window.
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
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
  const tree = await ui.sql('SELECT id, parent, title, depth, options FROM classroom_skill WHERE classroom = $1', [fixture.classroomId])
  const domains = tree.filter((n) => n.depth === 0)
  const firstDomain = domains[0]
  const firstMain = tree.find((n) => n.parent === firstDomain.id)
  const firstSkill = tree.find((n) => n.parent === firstMain.id)
  return { ui, ...fixture, tree, domains, firstDomain, firstMain, firstSkill }
}

const editorTree = '[data-testid=skills-editor-tree]'

describe('skills editor', () => {
  test('renames, adds, recolours and deletes for every pupil; the colour stays in the classroom tree', async () => {
    const { ui, classroomId, pupils, domains, firstDomain, firstMain } = await start()
    const rowsOf = (id) => ui.sql('SELECT student, title, data FROM student_skill WHERE id = $1 ORDER BY student', [id])
    const classroomRow = async (id) => (await ui.sql('SELECT * FROM classroom_skill WHERE id = $1', [id]))[0]

    await ui.pageButton('Gérer les compétences')
    await app.waitForVisible(`${editorTree} [data-node-id="${firstDomain.id}"]`)

    // Rename a main skill.
    await ui.press(
      await app.driver.executeScript(
        (c, id) => document.querySelector(`${c} [data-node-id="${id}"]`).closest('.q-tree__node-header').querySelector('.q-tree__arrow'),
        editorTree,
        firstDomain.id,
      ),
    )
    await ui.clickNode(firstMain.id, editorTree)
    const title = await app.waitForVisible('textarea[data-testid=skills-editor-title]')
    await app.waitUntil(async () => (await title.getAttribute('value')) === firstMain.title, 5000, 'the title in the panel')
    expect(await ui.count('[data-testid=skills-editor-colour]')).toBe(0)
    await ui.type(title, 'Langage oral et écrit')
    await ui.press(await app.waitForVisible('[data-testid=skills-editor-save]'))
    await app.waitUntil(async () => (await ui.count('[data-testid=skills-editor-panel]')) === 0, 5000, 'the panel closed')
    await app.waitUntil(async () => (await classroomRow(firstMain.id)).title === 'Langage oral et écrit', 5000, 'renamed')
    expect((await rowsOf(firstMain.id)).map((r) => r.title)).toEqual(Array(pupils.length).fill('Langage oral et écrit'))

    // Add a skill under it: every pupil receives it with the same id.
    await ui.clickNode(firstMain.id, editorTree)
    await app.waitForVisible('#add-form')
    await ui.type(await app.waitForVisible('textarea[data-testid=skills-editor-new-title]'), 'Raconter une histoire')
    await ui.press(await app.waitForVisible('[data-testid=skills-editor-create]'))
    const added = await app.waitUntil(
      async () => (await ui.sql('SELECT * FROM classroom_skill WHERE title = $1', ['Raconter une histoire']))[0],
      5000,
      'the new skill',
    )
    expect(added).toMatchObject({ parent: firstMain.id, depth: 2, classroom: classroomId })
    await app.waitUntil(async () => (await rowsOf(added.id)).length === pupils.length, 5000, 'the copies')
    for (const row of await rowsOf(added.id)) {
      expect(JSON.parse(row.data)).toEqual({ comment: '', obtainingMonth: '', valid: false, picture: '' })
    }
    await app.waitForText('Raconter une histoire', { css: `${editorTree} *` })

    // A domain's colour reaches the classroom's tree only.
    const pupilDomainBefore = await rowsOf(firstDomain.id)
    await ui.clickNode(firstDomain.id, editorTree)
    const colour = await app.waitForVisible('textarea[data-testid=skills-editor-colour]')
    await app.waitUntil(async () => (await colour.getAttribute('value')) === JSON.parse(firstDomain.options).color, 5000, 'colour')
    await ui.type(colour, '#123456')
    await ui.press(await app.waitForVisible('[data-testid=skills-editor-save]'))
    await app.waitUntil(
      async () => (await classroomRow(firstDomain.id)).options === '{"icon":"fa-solid fa-book","color":"#123456"}',
      5000,
      'the colour stored',
    )
    expect(await rowsOf(firstDomain.id)).toEqual(pupilDomainBefore)

    // Delete a domain: "Annuler" deletes nothing, "Valider" deletes it everywhere.
    const last = domains.at(-1)
    const subtree = async (table, owner) =>
      (
        await ui.sql(
          `SELECT COUNT(*) AS n FROM ${table} WHERE ${owner} AND (id = $1 OR parent = $1 OR parent IN (SELECT id FROM ${table} WHERE parent = $1))`,
          [last.id],
        )
      )[0].n
    const before = await subtree('classroom_skill', '1')
    expect(before).toBeGreaterThan(1)
    await ui.clickNode(last.id, editorTree)
    await ui.press(await app.waitForVisible('[data-testid=skills-editor-delete]'))
    await app.waitForText('Supprimer la compétence ?')
    await ui.dialogButton('Annuler')
    await ui.waitForNoDialog()
    expect(await subtree('classroom_skill', '1')).toBe(before)
    await ui.press(await app.waitForVisible('[data-testid=skills-editor-delete]'))
    await ui.dialogButton('Valider')
    await app.waitUntil(async () => (await subtree('classroom_skill', '1')) === 0, 10000, 'the domain deleted')
    await app.waitUntil(async () => (await subtree('student_skill', '1')) === 0, 10000, "the pupils' copies deleted")
    await app.waitUntil(async () => (await ui.count(`${editorTree} [data-node-id="${last.id}"]`)) === 0, 5000, 'gone')

    // Every pupil's page shows the tree as edited.
    await ui.openPupil('Chloé')
    await ui.selectSkill([firstDomain.id, firstMain.id])
    await app.waitForText('Langage oral et écrit', { css: '[data-testid=student-tree] *' })
    expect(await ui.count(`[data-testid=student-tree] [data-node-id="${last.id}"]`)).toBe(0)
  })
})

describe('quick skill add', () => {
  test('for the class, validated at once in "Mars"', async () => {
    const { ui, pupils, firstDomain, firstMain } = await start()
    await ui.pageButton('Gérer les compétences')
    await app.waitForVisible(`${editorTree} [data-node-id="${firstDomain.id}"]`)

    await ui.pageButton('Ajouter une compétence rapide')
    await ui.waitForDialog('Ajout de compétence rapide')
    await app.waitForText('Si la compétence existe déjà, il faut utiliser le bouton "Valider une compétence de groupe"')
    await ui.chooseOption('[data-testid=quick-add-domain]', firstDomain.title)
    await ui.chooseOption('[data-testid=quick-add-main-skill]', firstMain.title)
    const name = await app.waitForVisible('input[data-testid=quick-add-name]')
    // The name field has the focus with its text selected: typing replaces it.
    await app.waitUntil(
      () => app.driver.executeScript(() => document.activeElement?.closest('[data-testid=quick-add-name]') != null),
      5000,
      'focus',
    )
    expect(await app.driver.executeScript((e) => [e.selectionStart, e.selectionEnd], name)).toEqual([0, 'Compétence'.length])
    await ui.type(name, 'Sauter à pieds joints')
    expect(await name.getAttribute('value')).toBe('Sauter à pieds joints')
    await ui.press(await app.waitForVisible('[data-testid=quick-add-validate-now]'))
    const add = await app.waitForVisible('[data-testid=quick-add-submit]')
    expect(await add.isEnabled()).toBe(false)
    await ui.chooseOption('.q-dialog [data-testid=result-month]', 'Mars')
    await app.waitUntil(() => add.isEnabled(), 5000, '"Ajouter" enabled')
    await ui.press(add)
    await ui.waitForNotification("La compétence a été ajoutée à toute l'élève", 'secondary')

    const node = (await ui.sql('SELECT * FROM classroom_skill WHERE title = $1', ['Sauter à pieds joints']))[0]
    expect(node).toMatchObject({ parent: firstMain.id, depth: 2 })
    const copies = await ui.sql('SELECT student, data FROM student_skill WHERE id = $1', [node.id])
    expect(copies.map((c) => c.student).sort()).toEqual(pupils.map((p) => p.id).sort())
    for (const copy of copies) {
      expect(JSON.parse(copy.data)).toEqual({ skillId: '', comment: '', obtainingMonth: 'Mars', valid: true, picture: '' })
    }
    // The editor reloaded its tree on its own, and the side menu counts the skill.
    await app.waitForText('Sauter à pieds joints', { css: `${editorTree} *` })
    await app.waitUntil(async () => (await ui.sideMenu()).every((p) => p.chip === '1'), 10000, 'every chip at 1')
    await ui.openPupil('Bruno')
    await ui.selectSkill([firstDomain.id, firstMain.id, node.id])
    await app.waitForVisible(`[data-node-id="${node.id}"] [data-testid=skill-valid]`)
  })

  // On the pupil's page, the dialog filled with a new skill under the first
  // main skill, "Ajouter" not pressed yet.
  async function quickAddForPupil(pupil, name) {
    const started = await start()
    const { ui, firstDomain, firstMain } = started
    await ui.openPupil(pupil)
    await ui.pageButton('Ajouter une compétence rapide')
    await ui.waitForDialog('Ajout de compétence rapide')
    await app.waitForText('Si la compétence existe déjà, il faut la valider dans la liste des compétences.')
    await ui.chooseOption('[data-testid=quick-add-domain]', firstDomain.title)
    await ui.chooseOption('[data-testid=quick-add-main-skill]', firstMain.title)
    await ui.type(await app.waitForVisible('input[data-testid=quick-add-name]'), name)
    return started
  }

  test('for one pupil alone: only that pupil receives the skill', async () => {
    const { ui, pupils, firstDomain, firstMain } = await quickAddForPupil('Bruno', 'Grimper')
    await ui.press(await app.waitForVisible('[data-testid=quick-add-submit]'))
    await ui.waitForNoDialog()
    const bruno = pupils.find((p) => p.name === 'Bruno')
    await app.waitUntil(
      async () => (await ui.sql('SELECT id FROM student_skill WHERE title = $1', ['Grimper'])).length > 0,
      10000,
      'Grimper stored',
    )
    await ui.waitForNotification("La compétence a été ajoutée à toute l'élève", 'secondary')
    // "student-skill-added" reloads the pupil's tree; the skill shows under its
    // main skill once that is unfolded (a folded node's children are not drawn).
    await ui.selectSkill([firstDomain.id, firstMain.id])
    await app.waitForText('Grimper', { css: '[data-testid=student-tree] *', exact: true })
    const own = await ui.sql('SELECT student, parent, data FROM student_skill WHERE title = $1', ['Grimper'])
    expect(own).toEqual([
      { student: bruno.id, parent: firstMain.id, data: '{"comment":"","obtainingMonth":"","valid":false,"picture":""}' },
    ])
    expect(await ui.sql('SELECT id FROM classroom_skill WHERE title = $1', ['Grimper'])).toEqual([])
  })

  test('for one pupil, validated at once: the skill is stored with its validation', async () => {
    const { ui, pupils, firstDomain, firstMain } = await quickAddForPupil('Chloé', 'Ramper')
    await ui.press(await app.waitForVisible('[data-testid=quick-add-validate-now]'))
    await ui.chooseOption('.q-dialog [data-testid=result-month]', 'Avril')
    const add = await app.waitForVisible('[data-testid=quick-add-submit]')
    await app.waitUntil(() => add.isEnabled(), 5000, '"Ajouter" enabled')
    await ui.press(add)
    await ui.waitForNotification("La compétence a été ajoutée à toute l'élève", 'secondary')
    const chloe = pupils.find((p) => p.name === 'Chloé')
    const own = await ui.sql('SELECT student, parent, data FROM student_skill WHERE title = $1', ['Ramper'])
    expect(own.map(({ student, parent }) => ({ student, parent }))).toEqual([{ student: chloe.id, parent: firstMain.id }])
    expect(JSON.parse(own[0].data)).toMatchObject({ obtainingMonth: 'Avril', valid: true })
    await ui.selectSkill([firstDomain.id, firstMain.id])
    await app.waitForText('Ramper', { css: '[data-testid=student-tree] *', exact: true })
  })
})

describe('group validation', () => {
  test('"Aucun", "Inverse", one pupil left out: the skill is validated for the two others', async () => {
    const { ui, pupils, firstDomain, firstMain, firstSkill } = await start()
    await ui.pageButton('Valider une compétence de groupe')
    await ui.waitForDialog('Valider une compétence')
    const label = () =>
      app.driver.executeScript(() =>
        document
          .querySelector('[data-testid=group-selection-toggle]')
          ?.textContent.replace(/^verified/, '')
          .trim(),
      )
    await app.waitUntil(async () => (await label()) === '3 élèves sélectionnés', 5000, 'every pupil selected')
    await ui.press(await app.waitForVisible('[data-testid=group-selection-toggle]'))
    await app.waitForVisible('[data-testid=students-select-form]')
    for (const [button, expected] of [
      ['Aucun', 'Aucun élève sélectionné'],
      ['Inverse', '3 élèves sélectionnés'],
    ]) {
      await ui.press(await ui.findByText('.q-btn', button, '[data-testid=students-select-form]'))
      await app.waitUntil(async () => (await label()) === expected, 5000, expected)
    }
    await ui.press(await ui.findByText('.q-checkbox', 'Chloé', '[data-testid=students-select-form]'))
    await app.waitUntil(async () => (await label()) === '2 élèves sélectionnés', 5000, 'two pupils selected')

    await ui.chooseOption('[data-testid=group-domain]', firstDomain.title)
    await ui.chooseOption('[data-testid=group-main-skill]', firstMain.title)
    await ui.chooseOption('[data-testid=group-skill]', firstSkill.title)
    const submit = await app.waitForVisible('[data-testid=group-submit]')
    expect(await submit.isEnabled()).toBe(false)
    await ui.chooseOption('.q-dialog [data-testid=result-month]', 'Avril')
    await ui.type(await app.waitForVisible('.q-dialog textarea[data-testid=result-comment]'), 'En motricité')
    await app.waitUntil(() => submit.isEnabled(), 5000, '"Valider" enabled')
    await ui.press(submit)
    await ui.waitForNotification('La compétence a été validée pour 2 élèves.', 'secondary')

    const results = await ui.sql(
      'SELECT student.name, student_skill.data FROM student_skill JOIN student ON student.id = student_skill.student WHERE student_skill.id = $1 ORDER BY student.name',
      [firstSkill.id],
    )
    const validated = { skillId: firstSkill.id, comment: 'En motricité', obtainingMonth: 'Avril', valid: true, picture: '' }
    expect(results.map((r) => [r.name, JSON.parse(r.data)])).toEqual([
      ['Alice', validated],
      ['Bruno', validated],
      ['Chloé', { comment: '', obtainingMonth: '', valid: false, picture: '' }],
    ])
    await app.waitUntil(
      async () => JSON.stringify((await ui.sideMenu()).map((p) => p.chip)) === JSON.stringify(['1', '1', null]),
      10000,
      'the chips of the two pupils',
    )
    await ui.openPupil('Alice')
    await ui.selectSkill([firstDomain.id, firstMain.id, firstSkill.id])
    await app.waitForVisible(`[data-node-id="${firstSkill.id}"] [data-testid=skill-valid]`)
    const comment = await app.waitForVisible('textarea[data-testid=result-comment]')
    await app.waitUntil(async () => (await comment.getAttribute('value')) === 'En motricité', 5000, 'the comment on the card')
    // The same skill stays selected on Chloé's page, unchecked.
    await ui.openPupil('Chloé')
    await app.waitUntil(
      async () => (await ui.count(`[data-node-id="${firstSkill.id}"] [data-testid=skill-valid]`)) === 0,
      10000,
      "Chloé's tree",
    )
    expect(pupils).toHaveLength(3)
  })

  test('keeps what a pupil already holds: a photo and a comment stay, a validated result is left as is', async () => {
    const { ui, pupils, firstDomain, firstMain, firstSkill } = await start()
    const [alice, bruno, chloe] = pupils
    // Alice's photo is a file of the data folder, as the picture field imports it.
    const photo = 'pictures/5d0b8f0e-3c61-4f3a-9a43-2b8e7f1c6d55.jpg'
    mkdirSync(join(app.folders.appConfig, 'pictures'), { recursive: true })
    copyFileSync(join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg'), join(app.folders.appConfig, photo))
    const held = {
      [alice.id]: { comment: 'Au parcours de motricité', obtainingMonth: '', valid: false, picture: photo, skillId: firstSkill.id },
      [bruno.id]: { comment: 'Tout seul', obtainingMonth: 'Octobre', valid: true, picture: '', skillId: firstSkill.id },
    }
    for (const [student, result] of Object.entries(held)) {
      await app.invoke('plugin:sql|execute', {
        db: ui.databaseKey(),
        query: 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
        values: [JSON.stringify(result), student, firstSkill.id],
      })
    }

    // The window of a usual school laptop: 1366 × 768.
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^main$', 'windowsize', '%@', '1366', '768'])
    await app.waitUntil(() => app.driver.executeScript(() => window.innerHeight === 768), 10000, 'the window at 768 pixels')
    await ui.pageButton('Valider une compétence de groupe')
    await ui.waitForDialog('Valider une compétence')
    await ui.chooseOption('[data-testid=group-domain]', firstDomain.title)
    await ui.chooseOption('[data-testid=group-main-skill]', firstMain.title)
    await ui.chooseOption('[data-testid=group-skill]', firstSkill.title)
    // Before anything is written the dialog tells what each pupil keeps.
    await app.waitForText('1 élève a déjà cette compétence validée : son résultat reste tel quel.')
    await app.waitForText('1 élève a déjà un mois, un commentaire ou une photo pour cette compétence : il les garde.')
    await ui.press(await app.waitForVisible('[data-testid=group-selection-toggle]'))
    const notes = await app.waitUntil(
      async () => {
        const shown = await app.driver.executeScript(() =>
          [...document.querySelectorAll('[data-testid=students-select-form] .q-checkbox')].map((box) =>
            box.textContent.replace(/\s+/g, ' ').trim(),
          ),
        )
        return shown.length === 3 && shown
      },
      5000,
      'the pupils with their notes',
    )
    expect(notes).toEqual([
      expect.stringMatching(/Alice \(garde son commentaire et sa photo\)$/),
      expect.stringMatching(/Bruno \(déjà validée en octobre : reste telle quelle\)$/),
      expect.stringMatching(/Chloé$/),
    ])
    // With the pupil list shown the dialog is taller than the window: it fits
    // in it, and once what it holds is scrolled to its end, its title and its
    // "Valider" are both still in view.
    const fit = await app.driver.executeScript(() => {
      const card = document.querySelector('[data-testid=valid-group-dialog]')
      const scrolled = [card, ...card.querySelectorAll('*')].filter((el) => el.scrollHeight > el.clientHeight + 1)
      for (const el of scrolled) el.scrollTop = el.scrollHeight
      const rect = (el) => el.getBoundingClientRect()
      return {
        scrolls: scrolled.length > 0,
        card: [rect(card).top, rect(card).bottom],
        title: [rect(card.querySelector('.text-h6')).top, rect(card.querySelector('.text-h6')).bottom],
        submit: [rect(card.querySelector('[data-testid=group-submit]')).top, rect(card.querySelector('[data-testid=group-submit]')).bottom],
      }
    })
    expect(fit.scrolls).toBe(true)
    for (const [top, bottom] of [fit.card, fit.title, fit.submit]) {
      expect(top).toBeGreaterThanOrEqual(0)
      expect(bottom).toBeLessThanOrEqual(768)
    }
    expect(fit.title[0]).toBeGreaterThanOrEqual(fit.card[0])
    await ui.chooseOption('.q-dialog [data-testid=result-month]', 'Avril')
    await ui.type(await app.waitForVisible('.q-dialog textarea[data-testid=result-comment]'), 'En groupe')
    const submit = await app.waitForVisible('[data-testid=group-submit]')
    await app.waitUntil(() => submit.isEnabled(), 5000, '"Valider" enabled')
    await ui.press(submit)
    await ui.waitForNotification('La compétence a été validée pour 3 élèves.', 'secondary')

    expect(await ui.result(alice.id, firstSkill.id)).toEqual({ ...held[alice.id], obtainingMonth: 'Avril', valid: true })
    expect(await ui.result(bruno.id, firstSkill.id)).toEqual(held[bruno.id])
    expect(await ui.result(chloe.id, firstSkill.id)).toEqual({
      comment: 'En groupe',
      obtainingMonth: 'Avril',
      valid: true,
      picture: '',
      skillId: firstSkill.id,
    })
    // Alice's page still shows her comment and her photo.
    await ui.openPupil('Alice')
    await ui.selectSkill([firstDomain.id, firstMain.id, firstSkill.id])
    const comment = await app.waitForVisible('textarea[data-testid=result-comment]')
    await app.waitUntil(async () => (await comment.getAttribute('value')) === 'Au parcours de motricité', 5000, "Alice's comment")
    await app.waitUntil(
      () =>
        app.driver.executeScript(() => {
          const img = document.querySelector('[data-testid=skill-form-card] [data-testid=picture-image]')
          return img?.complete && img.naturalWidth > 0
        }),
      10000,
      "Alice's photo",
    )
  })
})
