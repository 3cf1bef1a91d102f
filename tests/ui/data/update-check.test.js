import { describe, expect, it } from 'vitest'
import {
  CHECK_INTERVAL_MS,
  downloadFileName,
  isCheckDue,
  isPublishedVersion,
  normaliseVersion,
  rewriteChangelog,
  sameVersion,
} from '../../../ui/data/update-check.js'

const now = Date.UTC(2026, 11, 16, 12, 0, 0)
const minute = 60 * 1000

describe('the 24-hour rule', () => {
  it.each([
    ['absent', undefined, true],
    ['null', null, true],
    ['zero', 0, true],
    ['23 h 59 min ago', now - 24 * 60 * minute + minute, false],
    ['exactly 24 h ago', now - CHECK_INTERVAL_MS, true],
    ['25 h ago', now - 25 * 60 * minute, true],
    ['one hour ahead', now + 60 * minute, false],
    ['an ISO text 2 h ago', new Date(now - 120 * minute).toISOString(), false],
    ['not a time', 'hier', true],
  ])('%s: due %s', (_, last, due) => {
    expect(isCheckDue(last, now)).toBe(due)
  })

  it('a time in the future waits until 24 hours after it', () => {
    const ahead = now + 60 * minute
    expect(isCheckDue(ahead, ahead + CHECK_INTERVAL_MS - 1)).toBe(false)
    expect(isCheckDue(ahead, ahead + CHECK_INTERVAL_MS)).toBe(true)
  })
})

describe('published versions', () => {
  it.each([
    ['1.2.6', '1.2.6'],
    ['1.2.5\r\n', '1.2.5'],
    ['  10.0.12 ', '10.0.12'],
    ['\t1.2.6\n\n', '1.2.6'],
  ])('%j is the version %s', (text, version) => {
    expect(isPublishedVersion(text)).toBe(true)
    expect(normaliseVersion(text)).toBe(version)
  })

  it.each([
    ['a command after it', '1.2.6 ; rm -rf /'],
    ['a word after it', '9.9.9 beta'],
    ['a letter before it', 'v1.2.6\n'],
    ['a blank inside it', '1.2. 6'],
    ['digits of another script', '\u0661.\u0662.\u0663'],
    ['an empty document', ''],
    ['blanks only', ' \n'],
    ['the broken-body text', '<Malformed data>'],
    ['an HTML error page', '<!DOCTYPE html><html><title>Erreur 404</title><p>Version 1.0</p></html>'],
    ['an HTML page on one line', '<p>1.2.6</p>'],
    ['a plain error text', 'Not Found'],
    ['a bare number', '404'],
    ['two lines', '1.2.6\n1.2.7'],
    ['a lone dot', '.'],
    ['dots without digits', '..'],
    ['a trailing dot', '1.2.'],
    ['a doubled dot', '1..2'],
    ['not a text', 126],
  ])('%s is not a version', (_, text) => {
    expect(isPublishedVersion(text)).toBe(false)
  })
})

describe('comparing versions', () => {
  it.each([
    ['1.2.5', '1.2.5', true],
    ['1.2.5.0', '1.2.5', true],
    ['1.2.5.0.0', '1.2.5', true],
    ['1.2', '1.2.5', false],
    ['1.2.0', '1.2', true],
    ['1.02.5', '1.2.5', true],
    ['1.2.50', '1.2.5', false],
    ['1.2.5.1', '1.2.5', false],
    ['1.2.6', '1.2.5', false],
    ['1.2.4', '1.2.5', false],
    ['10.0.0', '1.0.0', false],
    ['12345678901234567890.1', '12345678901234567891.1', false],
    ['1.2.6', '', false],
    ['', '', true],
  ])('%j against the running %j: same %s', (published, running, same) => {
    expect(sameVersion(published, running)).toBe(same)
    expect(sameVersion(running, published)).toBe(same)
  })
})

describe('change-log rewriting', () => {
  it.each([
    ['## 1.2.6', '1.2.6 :'],
    ["* Correction de l'impression", "- Correction de l'impression"],
    ['### Détails', '#Détails :'],
    ['## * Nouveautés', '- Nouveautés :'],
    ['prix 3 * 4', 'prix 3 - 4'],
    ['texte ## titre ## encore', 'texte titre ## encore :'],
    ['##pas de blanc', '##pas de blanc'],
    ['## 1.2.6\n* Un\n* Deux\n\nFin', '1.2.6 :\n- Un\n- Deux\n\nFin'],
    ['## A\r\n* B\r\n', 'A :\r\n- B\r\n'],
    ['## A\u2028* B\u2029## C', 'A :\u2028- B\u2029C :'],
    ['', ''],
  ])('%j is shown as %j', (line, shown) => {
    expect(rewriteChangelog(line)).toBe(shown)
  })
})

describe('download file names', () => {
  it.each([
    ['linux', '1.2.6', 'velmora_1.2.6_amd64.deb'],
    ['macos', '1.2.6', 'Velmora_1.2.6_x64.dmg'],
    ['windows', '1.2.6', 'Velmora_1.2.6_x64_fr-FR.msi'],
    ['freebsd', '1.2.6', 'Velmora_1.2.6_x64_fr-FR.msi'],
    ['linux', '', 'velmora__amd64.deb'],
  ])('%s, %j: %s', (platform, version, name) => {
    expect(downloadFileName(platform, version)).toBe(name)
  })
})
