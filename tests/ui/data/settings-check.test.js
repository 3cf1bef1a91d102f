// The checks of the values read from settings.json, the password rule and
// what goes to and comes back from the print window.
import { describe, expect, it } from 'vitest'
import { copyDefaultSettings, defaultSettings } from '../../../ui/data/default-settings.js'
import {
  absent,
  checkPrintPageSettings,
  checkSettings,
  damagedSettingText,
  maxTextLength,
  passwordState,
  printedSettings,
  printPageKeys,
  printPageSettings,
  sameDigest,
} from '../../../ui/data/settings-check.js'

const digest = 'E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855'

// A value nested `depth` levels deep.
function nested(depth) {
  let value = {}
  for (let i = 0; i < depth; i += 1) value = { inner: value }
  return value
}
function depthOf(value) {
  if (value === null || typeof value !== 'object') return 0
  return 1 + Math.max(0, ...Object.values(value).map(depthOf))
}

describe('checkSettings', () => {
  it('takes the defaults, and a file of the teacher with unknown keys, as they are', () => {
    expect(checkSettings(copyDefaultSettings())).toEqual({ settings: defaultSettings, damaged: [] })
    const own = { schoolName: 'École des Lilas', mine: { keep: [1, 2] }, password: digest.toLowerCase(), lastUpdateCheck: 1765880000000 }
    const { settings, damaged } = checkSettings(own)
    expect(settings).toEqual(own)
    expect(Object.keys(settings)).toEqual(Object.keys(own))
    expect(damaged).toEqual([])
  })

  it.each([
    ['schoolName', 'x'.repeat(50 * 1024 * 1024)],
    ['schoolName', 'x'.repeat(maxTextLength + 1)],
    ['schoolName', null],
    ['schoolPicture', 42],
    ['signatureDirection', { path: 'pictures/a.jpg' }],
    ['signatureTeacher', ['pictures/a.jpg']],
    ['teacherName', true],
    ['showProgression', 'true'],
    ['signatureGrayFilter', 1],
    ['startPeriod', nested(10000)],
    ['coverItems', { item: 'title' }],
    ['coverItems', [{ item: 'title', label: 'Titre', show: 'oui' }]],
    ['coverItems', [{ item: 'title', label: nested(3), show: true }]],
    ['coverItems', Array.from({ length: 101 }, () => ({ item: 'title', label: 'Titre', show: true }))],
    ['help', { createClassroom: 'false' }],
    ['help', nested(10000)],
    ['help', []],
  ])('replaces a damaged %s by its default for the session', (key, value) => {
    const read = { ...copyDefaultSettings(), [key]: value }
    const { settings, damaged } = checkSettings(read)
    expect(settings[key]).toEqual(defaultSettings[key])
    expect(Object.keys(settings)).toEqual(Object.keys(read))
    expect(damaged).toEqual([{ key, value, substitute: settings[key] }])
    // The default is the session's own copy, never the frozen defaults.
    if (typeof settings[key] === 'object') expect(Object.isFrozen(settings[key])).toBe(false)
  })

  it('leaves out a damaged time of the last version check, which has no default', () => {
    const { settings, damaged } = checkSettings({ schoolName: 'École', lastUpdateCheck: 'hier' })
    expect(settings).toEqual({ schoolName: 'École' })
    expect(damaged).toEqual([{ key: 'lastUpdateCheck', value: 'hier', substitute: absent }])
  })

  it('keeps a damaged password as it is, so that it is still asked for', () => {
    for (const password of [42, true, { digest }, '   ', digest.slice(1), 'AB12']) {
      const { settings, damaged } = checkSettings({ password })
      expect(settings.password).toBe(password)
      expect(damaged).toEqual([{ key: 'password', value: password, substitute: password }])
    }
    for (const password of ['', null, digest, digest.toLowerCase()]) {
      expect(checkSettings({ password }).damaged).toEqual([])
    }
  })

  it('names settings.json and the key in what the teacher is told', () => {
    expect(damagedSettingText('schoolName')).toBe(
      'Le paramètre « schoolName » de settings.json n’est pas valide (attendu : un texte de 1000 caractères au plus) : ' +
        'sa valeur par défaut est utilisée pour cette session, le fichier n’est pas modifié.',
    )
    expect(damagedSettingText('password')).toContain('settings.json')
    expect(damagedSettingText('password')).toContain('« password »')
    expect(damagedSettingText('password')).toContain('corrigez ou supprimez')
  })
})

describe('the password rule', () => {
  it.each([
    ['absent', undefined, 'none'],
    ['null', null, 'none'],
    ['the empty text', '', 'none'],
    ['an upper-case digest', digest, 'digest'],
    ['a lower-case digest', digest.toLowerCase(), 'digest'],
    ['a digest in mixed case', digest.slice(0, 32) + digest.slice(32).toLowerCase(), 'digest'],
    ['a number', 42, 'damaged'],
    ['zero', 0, 'damaged'],
    ['true', true, 'damaged'],
    ['false', false, 'damaged'],
    ['an object', {}, 'damaged'],
    ['a list', [digest], 'damaged'],
    ['spaces', '   ', 'damaged'],
    ['65 digits', digest + '0', 'damaged'],
    ['a letter that is no digit', digest.replace('E', 'G'), 'damaged'],
    ['a digest after a space', ` ${digest}`, 'damaged'],
    ['50 MB of text', 'A'.repeat(50 * 1024 * 1024), 'damaged'],
  ])('%s: %s', (_, value, state) => {
    expect(passwordState(value)).toBe(state)
  })

  it('compares digests without regard to case, and never matches a damaged value', () => {
    expect(sameDigest(digest, digest)).toBe(true)
    expect(sameDigest(digest, digest.toLowerCase())).toBe(true)
    expect(sameDigest(digest.toLowerCase(), digest)).toBe(true)
    expect(sameDigest(digest, digest.replace('E3', 'E4'))).toBe(false)
    expect(sameDigest(digest, '')).toBe(false)
    expect(sameDigest('', '')).toBe(false)
    expect(sameDigest(undefined, undefined)).toBe(false)
    expect(sameDigest('42', 42)).toBe(false)
    expect(sameDigest('   ', '   ')).toBe(false)
  })
})

describe('the print window', () => {
  it('is sent the known settings with valid values only', () => {
    const settings = {
      ...copyDefaultSettings(),
      password: 42,
      mine: nested(10000),
      coverItems: [{ item: 'title', label: 'Titre', show: true, extra: nested(10000) }],
      lastUpdateCheck: 1765880000000,
    }
    const printed = printedSettings(settings)
    expect(Object.keys(printed)).toEqual(
      Object.keys(defaultSettings)
        .filter((k) => k !== 'password')
        .concat('lastUpdateCheck'),
    )
    expect(printed.coverItems).toEqual([{ item: 'title', label: 'Titre', show: true }])
    expect(depthOf(printed)).toBeLessThan(10)
    expect(printedSettings({ schoolName: 'École', endPeriod: 'Juin' })).toEqual({ schoolName: 'École', endPeriod: 'Juin' })
  })

  it('sends back its own keys only, and only those are taken, when of the right kind', () => {
    const edited = { ...copyDefaultSettings(), endPeriod: 'Février', schoolName: 'Autre', mine: 1 }
    const own = printPageSettings(edited)
    expect(Object.keys(own)).toEqual(printPageKeys)
    expect(own.endPeriod).toBe('Février')
    expect(checkPrintPageSettings(own)).toEqual({ accepted: own, refused: [] })

    expect(
      checkPrintPageSettings({
        endPeriod: 'Mars',
        showCover: 'oui',
        coverItems: [{ item: 'title', label: 'Titre', show: true, extra: nested(10000) }],
        schoolName: 'Autre',
        password: '',
        mine: nested(10000),
      }),
    ).toEqual({
      accepted: { endPeriod: 'Mars', coverItems: [{ item: 'title', label: 'Titre', show: true }] },
      refused: ['showCover', 'schoolName', 'password', 'mine'],
    })
  })
})
