// Access to data.sqlite: one lazily opened connection for the whole run, the
// schema, and the migration of older files. The data operations themselves
// live in classroom-operations.js and student-operations.js and are installed
// on this class, so every caller still writes `(await SchoolDatabase.get()).x()`.
import Database from '../shell/sql.js'
import { join } from '../shell/path.js'
import { AppError, causeText } from './app-error.js'
import { movingText } from './data-files.js'
import * as schema from './schema.js'
import { classroomOperations } from './classroom-operations.js'
import { studentOperations } from './student-operations.js'
import { vanishedOperations } from './vanished-records.js'

// Takes the place of the connection once it is closed for a move.
const closedConnection = {
  execute: () => Promise.reject(new Error(movingText)),
  select: () => Promise.reject(new Error(movingText)),
  batch: () => Promise.reject(new Error(movingText)),
  batches: () => Promise.reject(new Error(movingText)),
  close: () => Promise.resolve(true),
}

export class SchoolDatabase {
  // Absolute path of data.sqlite, set once per run by initPath.
  static path = undefined
  // The one open database, or null until the first opening succeeds.
  static instance = null
  // The opening under way, which every caller of get awaits; null otherwise.
  static opening = null
  // Set while the data folder is being moved, and until the relaunch.
  static closedForMove = false

  constructor(db) {
    this.db = db
  }

  static async initPath(dataFolder) {
    SchoolDatabase.path = await join(dataFolder, 'data.sqlite')
    return SchoolDatabase.path
  }

  static getDbFilePath() {
    return SchoolDatabase.path
  }

  // Every caller waits for the same opening: the first call starts it, and
  // the instance is published only once the schema and the migration are
  // done, so no statement of another caller can slip in between them (two
  // openings would each begin a transaction on the one connection). A failed
  // opening is forgotten, so the next call tries again.
  static get() {
    if (SchoolDatabase.closedForMove) return Promise.reject(new AppError(movingText))
    if (SchoolDatabase.instance) return Promise.resolve(SchoolDatabase.instance)
    if (!SchoolDatabase.opening) {
      const opening = SchoolDatabase.open()
      SchoolDatabase.opening = opening
      const forget = () => {
        if (SchoolDatabase.opening === opening) SchoolDatabase.opening = null
      }
      opening.then(forget, forget)
    }
    return SchoolDatabase.opening
  }

  static async open() {
    if (!SchoolDatabase.path) {
      throw new AppError("Le chemin de la base de données n'est pas défini.")
    }
    const db = await Database.load(`sqlite:${SchoolDatabase.path}`)
    const instance = new SchoolDatabase(db)
    try {
      await SchoolDatabase.prepare(instance)
    } catch (cause) {
      // The connection of a failed opening is closed, so nothing is left open
      // that a close for a move would not know of; the next get opens anew.
      await db.close().catch(() => {})
      throw cause
    }
    // A close for a move that began meanwhile waits for this opening and then
    // closes what it publishes; callers that were waiting get the closed
    // connection, whose operations fail with the moving text.
    SchoolDatabase.instance = instance
    return instance
  }

  // A file that holds no table at all is either new or was left by a crash
  // between its creation and its schema; both get the schema here, so such a
  // file can never leave the application unusable at every start. A failure
  // of the schema is passed on, so the start-up reports it; a file that
  // cannot even be listed is left to the first queries to report. Then an
  // older schema is migrated and the indexes made.
  static async prepare(instance) {
    let empty = false
    try {
      empty = await instance.hasNoTable()
    } catch {
      empty = false
    }
    if (empty) {
      await instance.db.select(schema.walModeQuery)
      await instance.createSchema()
    }
    await SchoolDatabase.updateDb(instance)
    await SchoolDatabase.addIndexes(instance)
  }

  getConnector() {
    return this.db
  }

  // The one way the data operations write several statements that belong
  // together (a pupil with its tree, a classroom with its tree, a group
  // validation): `statements` ({ query, values } each) run in order in one
  // transaction on the database's one connection, as one job of the SQL
  // plug-in, so no other statement can fall between them. They take effect
  // with one commit, so one sync of the journal, or, when one fails, none of
  // them does and the promise rejects with the engine's text. Resolves one
  // { rowsAffected, lastInsertId } per statement.
  async runBatch(statements) {
    if (statements.length === 0) return []
    return this.db.batch(statements)
  }

  // Several such batches that are independent of one another (the pupils of a
  // list), in one transaction: each is written whole or not at all, as with
  // runBatch, and all that succeed take effect with one commit, so one sync
  // for the whole list. Resolves one outcome per batch, as Promise.allSettled
  // gives them; when the commit itself fails, every batch is rejected with
  // its text and none is written.
  async runBatches(batches) {
    try {
      return await this.db.batches(batches)
    } catch (cause) {
      return batches.map(() => ({ status: 'rejected', reason: cause }))
    }
  }

  // Before the data folder moves: an opening under way is waited for, the
  // statements already sent run, then the connection closes, which writes
  // the -wal file into the database and removes it and the -shm file. Until
  // the relaunch no connection opens, and an operation on the closed one
  // fails with a French text.
  static async closeForMove() {
    SchoolDatabase.closedForMove = true
    if (SchoolDatabase.opening) await SchoolDatabase.opening.catch(() => {})
    const instance = SchoolDatabase.instance
    SchoolDatabase.instance = null
    if (!instance) return
    const connection = instance.db
    instance.db = closedConnection
    await connection.close()
  }

  // The move was refused or undone: the next get opens the database again.
  static reopenAfterMove() {
    SchoolDatabase.closedForMove = false
  }

  async hasNoTable() {
    const tables = await this.db.select(schema.selectTablesQuery)
    return tables.length === 0
  }

  // The tables, the version row and the indexes in one transaction: a new
  // file gets its whole schema with one commit, so one sync of the journal
  // instead of one per statement (most of a first start on a busy disk), and
  // a crash on the way leaves a file without any table, which the next start
  // completes.
  async createSchema() {
    const statements = [
      schema.createSettingsTableQuery,
      schema.insertVersionQuery,
      schema.createClassroomTableQuery,
      schema.createClassroomSkillTableQuery,
      schema.createStudentTableQuery,
      schema.createStudentSkillTableQuery,
      ...schema.createIndexQueries,
    ]
    await this.runBatch(statements.map((query) => ({ query })))
    return true
  }

  // Brings a version-1 file to version 2. The four steps run in one
  // transaction on the single connection: if any of them fails, the rollback
  // leaves the file exactly as it was (the pupils' rows stay in student_skill,
  // the version stays 1) and the user is told, instead of the rows being
  // stranded in student_skill_old. Any other version is left alone.
  static async updateDb(database) {
    let version
    try {
      version = await SchoolDatabase.getVersion(database)
    } catch {
      return false
    }
    if (version !== 1) return false
    try {
      await database.runBatch([
        ...schema.migrationToVersion2.map((query) => ({ query })),
        { query: schema.updateVersionQuery, values: [String(schema.dbSchemaVersion)] },
      ])
    } catch (cause) {
      new AppError(
        'La mise à jour de la base de données vers la version ' +
          schema.dbSchemaVersion +
          " a échoué ; le fichier n'a pas été modifié : " +
          causeText(cause),
      )
      return false
    }
    return true
  }

  // Gives a file at the current version the indexes its statements need for
  // speed. A file at another version (an older one whose migration failed) is
  // left exactly as it is: the migration renames student_skill, and an index
  // made before it would stay with the old table. Speed alone depends on the
  // index, so a file where it cannot be made (read-only, say) still opens.
  static async addIndexes(database) {
    try {
      const rows = await database.db.select(schema.selectVersionQuery)
      if (parseInt(rows[0]?.value, 10) !== schema.dbSchemaVersion) return
      // One transaction: a file that has them all already writes nothing.
      await database.runBatch(schema.createIndexQueries.map((query) => ({ query })))
    } catch {
      // The first queries report a file that cannot be read at all.
    }
  }

  static async getVersion(database) {
    const rows = await database.db.select(schema.selectVersionQuery)
    if (rows.length === 0) throw new AppError('Version de la base de données non trouvée')
    return parseInt(rows[0].value, 10)
  }
}

Object.assign(SchoolDatabase.prototype, classroomOperations, studentOperations, vanishedOperations)

export default SchoolDatabase
