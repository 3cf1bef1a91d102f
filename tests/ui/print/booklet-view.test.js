// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import BookletView from '../../../src-print/components/BookletView.vue'
import PrintToolbar from '../../../src-print/components/PrintToolbar.vue'
import { copyDefaultSettings } from '../../../ui/data/default-settings.js'

const skill = (id, obtainingMonth, extra = {}) => ({
  id,
  title: `Compétence ${id}`,
  depth: 2,
  comment: '',
  obtainingMonth,
  valid: true,
  picture: '',
  ...extra,
})
const data = {
  student: { id: 's1', classroom: 'c1', name: 'Alice', evaluation: '<p>Très <b>bonne</b> année.</p>' },
  classroom: { id: 'c1', name: 'Petite Section A', startYear: 2025, archived: 0 },
  skills: [
    {
      id: 'd1',
      title: 'FRANÇAIS',
      depth: 0,
      color: '#A8D0E6',
      icon: 'fa-solid fa-book',
      skills: [
        {
          id: 'm1',
          title: 'Langage oral',
          depth: 1,
          skills: [skill('a', 'Octobre', { comment: 'Sans aide', picture: 'pictures/a.jpg' }), skill('b', 'Mars')],
        },
      ],
    },
    { id: 'd2', title: 'ARTS', depth: 0, color: '#FFD6A5', icon: 'fa-solid fa-palette', skills: [] },
  ],
  dataPath: '/data',
}
// Picture references become visible addresses; the key "k1" is a built-in one.
const pictureSource = (ref) => ({ 'pictures/a.jpg': 'asset://a', k1: 'asset://k1', 'pictures/sig.png': 'asset://sig' })[ref] ?? null

function booklet(changes = {}) {
  return mount(BookletView, { props: { data, settings: { ...copyDefaultSettings(), ...changes }, pictureSource } })
}
const ids = (w, css) => w.findAll(css).map((el) => el.attributes('data-testid'))

describe('booklet', () => {
  it('shows the cover framed, the legend, the skills by domain, the assessment and both signatures', () => {
    const w = booklet({ schoolPicture: 'k1', directionName: 'Mme Durand', teacherName: 'M. Petit', signatureTeacher: 'pictures/sig.png' })
    expect(w.find('[data-testid=booklet-cover]').classes()).toContain('cover--frame')
    expect(ids(w, '[data-testid=booklet-cover] [data-testid^=cover-]')).toEqual([
      'cover-title',
      'cover-school',
      'cover-school_picture',
      'cover-classroom',
      'cover-student',
      'cover-year',
    ])
    expect(w.find('[data-testid=cover-school_picture]').attributes('src')).toBe('asset://k1')
    expect(w.find('[data-testid=cover-year]').text()).toBe('Année scolaire 2025/2026')
    expect(w.find('[data-testid=booklet-classroom]').text()).toBe('Petite Section A · Réussites de septembre à juin')
    expect(w.find('[data-testid=booklet-legend]').text()).toContain('ARTS')
    const domains = w.findAll('.domain')
    expect(domains.map((d) => d.find('.domain__title').text())).toEqual(['FRANÇAIS', 'ARTS'])
    expect(domains[0].find('.domain__title').attributes('style')).toContain('background')
    expect(domains[0].find('.domain__title i').classes()).toEqual(['fa-solid', 'fa-book'])
    expect(domains[1].text()).toContain('Aucune réussite sur la période.')
    const lines = w.findAll('[data-testid=booklet-skill]')
    expect(lines.map((l) => l.find('[data-testid=booklet-month]').text())).toEqual(['Octobre', 'Mars'])
    expect(lines[0].find('[data-testid=booklet-comment]').text()).toBe('Sans aide')
    expect(lines[0].find('[data-testid=booklet-picture]').attributes('src')).toBe('asset://a')
    expect(lines[1].find('img').exists()).toBe(false)
    expect(w.find('[data-testid=booklet-evaluation] h2').text()).toBe('Bilan')
    expect(w.find('.evaluation__text b').text()).toBe('bonne')
    expect(w.find('[data-testid=signature-direction]').text()).toContain('Mme Durand')
    expect(w.find('[data-testid=signature-teacher] img').attributes('src')).toBe('asset://sig')
    expect(w.find('[data-testid=signature-teacher] img').classes()).not.toContain('signature__picture--gray')
  })

  it('shows a stored assessment through the allow-list: no refresh, base, style or handler', () => {
    const evaluation =
      '<meta http-equiv="refresh" content="0;url=http://127.0.0.1:59999/x"><base href="http://127.0.0.1:59999/">' +
      '<style>body { display: none }</style><div style="text-align: center;" onclick="x()">Très <b>bonne</b> année.</div>'
    const w = mount(BookletView, {
      props: { data: { ...data, student: { ...data.student, evaluation } }, settings: copyDefaultSettings(), pictureSource },
    })
    expect(w.find('.evaluation__text').element.innerHTML).toBe('<div style="text-align: center;">Très <b>bonne</b> année.</div>')
    // Markup with no text left shows the empty assessment.
    const empty = mount(BookletView, {
      props: {
        data: { ...data, student: { ...data.student, evaluation: '<style>p{}</style><script>x()</script>' } },
        settings: copyDefaultSettings(),
        pictureSource,
      },
    })
    expect(empty.find('.evaluation__text').exists()).toBe(false)
    expect(empty.find('.evaluation__empty').exists()).toBe(true)
  })

  it("holds a link's address out of href, so that WebKit sees no link to reach, and a script's click opens nothing", async () => {
    const evaluation =
      'Voir <a href="https://ecole.example/carnet">le site</a>, <a href="mailto:maitresse@ecole.example">écrire</a> ' +
      'ou <a href="javascript:x()">rien</a>.'
    const w = mount(BookletView, {
      props: { data: { ...data, student: { ...data.student, evaluation } }, settings: copyDefaultSettings(), pictureSource },
    })
    expect(w.find('.evaluation__text').element.innerHTML).toBe(
      'Voir <a data-link="https://ecole.example/carnet" role="link" tabindex="0">le site</a>, ' +
        '<a data-link="mailto:maitresse@ecole.example" role="link" tabindex="0">écrire</a> ou rien.',
    )
    expect(w.find('.evaluation__text [href]').exists()).toBe(false)
    await w.find('.evaluation__text a').trigger('click')
    expect(w.emitted('open-link')).toBeUndefined()
  })

  it('leaves out what the options turn off and greys the signatures', () => {
    const settings = copyDefaultSettings()
    settings.coverItems[0].show = false
    const w = booklet({
      showLegend: false,
      showEvaluation: false,
      endPeriod: 'Février',
      signatureGrayFilter: true,
      signatureDirection: 'pictures/sig.png',
      coverItems: [settings.coverItems[4], settings.coverItems[0], settings.coverItems[3]],
    })
    expect(ids(w, '[data-testid=booklet-cover] [data-testid^=cover-]')).toEqual(['cover-student', 'cover-classroom'])
    expect(w.find('[data-testid=booklet-legend]').exists()).toBe(false)
    expect(w.find('[data-testid=booklet-evaluation]').exists()).toBe(false)
    expect(w.findAll('[data-testid=booklet-skill]').map((l) => l.attributes('data-skill-id'))).toEqual(['a'])
    expect(w.find('[data-testid=signature-direction] img').classes()).toContain('signature__picture--gray')
    expect(booklet({ showCover: false }).find('[data-testid=booklet-cover]').exists()).toBe(false)
    const fromOctober = booklet({ startPeriod: 'Octobre', endPeriod: 'Août' })
    expect(fromOctober.find('[data-testid=booklet-classroom]').text()).toBe("Petite Section A · Réussites d'octobre à août")
  })
})

describe('toolbar', () => {
  const toolbar = (changes = {}) =>
    mount(PrintToolbar, { props: { settings: { ...copyDefaultSettings(), mine: 1, ...changes }, ready: true } })
  const sent = (w) => w.emitted('update:settings').at(-1)[0]

  it('hands up the whole settings object with each change', async () => {
    const w = toolbar()
    await w.find('[data-testid=print-end-period]').setValue('Février')
    expect(sent(w)).toEqual({ ...copyDefaultSettings(), mine: 1, endPeriod: 'Février' })
    await w.find('[data-testid=print-showLegend]').setValue(false)
    expect(sent(w)).toMatchObject({ showLegend: false, mine: 1, coverItems: copyDefaultSettings().coverItems })
  })

  it('keeps the end of the period after its start, and moves and hides cover items', async () => {
    const w = toolbar({ endPeriod: 'Octobre' })
    await w.find('[data-testid=print-start-period]').setValue('Mars')
    expect(sent(w)).toMatchObject({ startPeriod: 'Mars', endPeriod: 'Mars' })
    const school = w.find('[data-testid=print-cover-school]')
    await school.findAll('button')[0].trigger('click')
    expect(sent(w).coverItems.map((c) => c.item)).toEqual(['school', 'title', 'school_picture', 'classroom', 'student', 'year'])
    await school.find('input').setValue(false)
    expect(sent(w).coverItems[1]).toEqual({ item: 'school', label: 'École', show: false })
    // The settings given are never changed in place.
    expect(w.props('settings').coverItems[1].show).toBe(true)
  })

  it.each([
    ['Adam David', "Carnet d'Adam David"],
    ['Hugo', "Carnet d'Hugo"],
    ['Yanis', 'Carnet de Yanis'],
    ['Zoé', 'Carnet de Zoé'],
  ])('names the booklet of %s as French elides it', (studentName, title) => {
    const w = mount(PrintToolbar, { props: { settings: copyDefaultSettings(), studentName } })
    expect(w.find('.toolbar__title').text()).toBe(title)
    expect(w.find('[data-testid=print-student-name]').text()).toBe(studentName)
  })

  it('asks to print once the booklet is ready', async () => {
    const waiting = mount(PrintToolbar, { props: { settings: copyDefaultSettings(), ready: false } })
    expect(waiting.find('[data-testid=print-button]').attributes('disabled')).toBeDefined()
    const w = toolbar()
    await w.find('[data-testid=print-button]').trigger('click')
    expect(w.emitted('print')).toHaveLength(1)
  })
})
