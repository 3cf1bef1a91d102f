// The page's shell modules against the production plug-ins in the test
// harness: a real database file, real files, the log file and events.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import Database from '../../../ui/shell/sql.js'
import { emit, listen } from '../../../ui/shell/event.js'
import { exists, mkdir, readTextFile, writeTextFile } from '../../../ui/shell/fs.js'
import { error as logError } from '../../../ui/shell/log.js'
import { appConfigDir, join } from '../../../ui/shell/path.js'
import { invoke } from '../../../ui/shell/invoke.js'

const harness = globalThis.__VELMORA_HARNESS__
const folder = () => fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-shell-'))

describe('SQL plug-in through the harness', () => {
  it('writes rows to a database file and reads them back from that file', async () => {
    const file = path.join(folder(), 'data ?1 %20.sqlite')
    const db = await Database.load(`sqlite:${file}`)
    expect(db.path).toBe(`sqlite:${file}`)
    await db.execute('CREATE TABLE pupil (id TEXT PRIMARY KEY, name TEXT, age INTEGER)')
    const inserted = await db.execute('INSERT INTO pupil (age, name, id) VALUES ($3, $2, $1)', ['p1', 'Zoé « é »', 4])
    expect(inserted).toEqual({ rowsAffected: 1, lastInsertId: 1 })
    expect(fs.existsSync(`${file}-wal`)).toBe(true)
    await db.close()

    // A new connection sees what the first one wrote to the file.
    const again = await Database.load(`sqlite:${file}`)
    expect(await again.select('SELECT name, id, age FROM pupil WHERE id = ?1 OR id = ?1', ['p1'])).toEqual([
      { name: 'Zoé « é »', id: 'p1', age: 4 },
    ])
    await again.close()
  })

  it('rejects a foreign-key violation with the database error text', async () => {
    const db = await Database.load(`sqlite:${path.join(folder(), 'fk.sqlite')}`)
    await db.execute('CREATE TABLE a (id TEXT PRIMARY KEY)')
    await db.execute('CREATE TABLE b (a TEXT REFERENCES a(id))')
    await expect(db.execute("INSERT INTO b VALUES ('none')")).rejects.toBe(
      'error returned from database: (code: 787) FOREIGN KEY constraint failed',
    )
    await db.close()
  })
})

describe('fs, path, log and event plug-ins through the harness', () => {
  it('keeps the application folder inside the temporary XDG folders', async () => {
    const config = await appConfigDir()
    expect(config).toBe(path.join(harness.folders.config, 'fr.velmora-app'))
    await mkdir(config, { recursive: true })
    const file = await join(config, 'config.json')
    await writeTextFile(file, '{"dataPath":"/x"}')
    expect(await exists(file)).toBe(true)
    expect(await readTextFile(file)).toBe('{"dataPath":"/x"}')
    await expect(readTextFile(path.join(harness.folders.home, '.hidden', 'x'))).rejects.toBe(
      `forbidden path: ${path.join(harness.folders.home, '.hidden', 'x')}`,
    )
  })

  it('writes page records to the log file with their location', async () => {
    await logError('Erreur de test', { location: 'ui/data/app-error.js:12:7' })
    expect(harness.logged().at(-1)).toEqual({
      level: 5,
      message: 'Erreur de test',
      location: 'ui/data/app-error.js:12:7',
    })
    expect(harness.readLog()).toMatch(/\[webview:ui\/data\/app-error\.js:12:7\]\[ERROR\] Erreur de test\n$/)
  })

  it('delivers an emitted event to the listener of the same page', async () => {
    const received = []
    const unlisten = await listen('notify-error', (event) => received.push(event))
    await emit('notify-error', 'Échec « </script> » \u2028')
    expect(received).toEqual([{ event: 'notify-error', id: expect.any(Number), payload: 'Échec « </script> » \u2028' }])
    await unlisten()
    await emit('notify-error', 'again')
    expect(received).toHaveLength(1)
    expect(harness.emitted().map((a) => a.payload)).toContain('again')
  })

  it('refuses what the allowed command table does not grant', async () => {
    await expect(invoke('plugin:fs|write_file', { path: '/tmp/x' })).rejects.toBe('Command plugin:fs|write_file not allowed by ACL')
    await expect(invoke('plugin:fs|scope-app-index')).rejects.toBe('Command scope-app-index not found')
    await expect(harness.invokeAs('third', 'plugin:app|version')).rejects.toBe('Command plugin:app|version not allowed by ACL')
    expect(await harness.invokeAs('print-window', 'plugin:app|version')).toBe('1.2.5')
  })
})
