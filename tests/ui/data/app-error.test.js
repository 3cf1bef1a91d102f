import { beforeEach, describe, expect, it } from 'vitest'
import { AppError, callerLocation, causeText, errorText, notifyError, showUnhandledRejections } from '../../../ui/data/app-error.js'
import { loggedRecords, notifiedErrors, startRecording } from './data-test-kit.js'

beforeEach(() => startRecording())

describe('AppError', () => {
  it('logs one error record with the creator location and emits one "notify-error", even when dropped', async () => {
    function createForNothing() {
      new AppError('Version de la base de données non trouvée')
    }
    createForNothing()
    expect(await notifiedErrors()).toEqual(['Version de la base de données non trouvée'])
    const records = await loggedRecords()
    expect(records).toHaveLength(1)
    expect(records[0]).toMatchObject({ level: 5, message: 'Version de la base de données non trouvée' })
    expect(records[0].location).toMatch(/^createForNothing@.*tests\/ui\/data\/app-error\.test\.js:\d+:\d+$/)
  })

  it('is a plain Error carrying the text form of what it was given', async () => {
    const inner = new AppError(new Error('inner'))
    expect(inner).toBeInstanceOf(Error)
    expect(inner.name).toBe('Error')
    expect(inner.message).toBe('Error: inner')
    expect(new AppError(42).message).toBe('42')
    expect(await notifiedErrors()).toEqual(['Error: inner', '42'])
    expect((await loggedRecords()).map((r) => r.message)).toEqual(['Error: inner', '42'])
  })
})

describe('notifications', () => {
  it.each([
    ['a text', 'Impossible', 'Impossible'],
    ['an error', new Error('boom'), 'Error: boom'],
    ['a number', 404, '404'],
    ['a plain object', { a: 1 }, '[object Object]'],
    ['null', null, undefined],
    ['undefined', undefined, undefined],
  ])('notifyError shows %s in red, or nothing without a text form', (_, value, message) => {
    const shown = []
    notifyError(value, (options) => shown.push(options))
    expect(shown).toEqual(message === undefined ? [] : [{ message, color: 'negative' }])
    expect(errorText(value)).toBe(message ?? null)
  })

  it('shows an unhandled AppError as "Error: " and its message, without logging again', async () => {
    const target = new EventTarget()
    const shown = []
    showUnhandledRejections((options) => shown.push(options), target)
    const reason = new AppError('Impossible de créer la compétence')
    startRecording()
    const event = new Event('unhandledrejection')
    event.reason = reason
    target.dispatchEvent(event)
    expect(shown).toEqual([{ message: 'Error: Impossible de créer la compétence', color: 'negative' }])
    expect(await loggedRecords()).toEqual([])
  })

  it.each([
    ['a plug-in text', 'no such table: x', 'no such table: x'],
    ['an error', new Error('boom'), 'boom'],
    ['a number', 7, '7'],
  ])('causeText of %s', (_, cause, text) => {
    expect(causeText(cause)).toBe(text)
  })
})

describe('callerLocation', () => {
  it.each([
    [
      'V8',
      'Error\n    at new AppError (file:///w/ui/data/app-error.js:40:5)\n    at load (file:///w/ui/data/x.js:9:3)',
      'load@w/ui/data/x.js:9:3',
    ],
    [
      'WebKit',
      'AppError@velmora://localhost/assets/index-1.js:1:200\nonClick@velmora://localhost/assets/index-1.js:3:50',
      'onClick@assets/index-1.js:3:50',
    ],
    ['an anonymous caller', 'e@velmora://localhost/a.js:1:2\nvelmora://localhost/a.js:3:4', 'a.js:3:4'],
    ['an unknown form', 'nothing here', undefined],
  ])('reads the %s stack form', (_, stack, location) => {
    expect(callerLocation(stack)).toBe(location)
  })
})
