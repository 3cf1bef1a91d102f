import { invoke } from './invoke.js'

// A connection to a SQLite database file through the SQL plug-in.
export default class Database {
  constructor(path) {
    this.path = path
  }

  // path: "sqlite:" followed by the file's path, taken literally.
  static async load(path) {
    const db = await invoke('plugin:sql|load', { db: path })
    return new Database(db)
  }

  // Resolves { rowsAffected, lastInsertId }.
  async execute(query, bindValues = []) {
    const [rowsAffected, lastInsertId] = await invoke('plugin:sql|execute', {
      db: this.path,
      query,
      values: bindValues,
    })
    return { rowsAffected, lastInsertId }
  }

  // Resolves the rows as objects, columns in the order of the query.
  async select(query, bindValues = []) {
    return invoke('plugin:sql|select', { db: this.path, query, values: bindValues })
  }

  // Runs `statements` ({ query, values } each, in order) in one transaction:
  // all of them take effect with one commit, or, when one fails, none does and
  // the promise rejects with its error. Resolves one { rowsAffected,
  // lastInsertId } per statement.
  async batch(statements) {
    const outcomes = await invoke('plugin:sql|batch', {
      db: this.path,
      statements: statements.map(({ query, values = [] }) => ({ query, values })),
    })
    return outcomes.map(([rowsAffected, lastInsertId]) => ({ rowsAffected, lastInsertId }))
  }

  // Runs several such batches in one transaction, each under a savepoint of
  // its own: a batch that fails is undone alone, and all the others take
  // effect with one commit. Resolves one outcome per batch, as
  // Promise.allSettled gives them: { status: 'fulfilled', value: [{
  // rowsAffected, lastInsertId }, ...] } or { status: 'rejected', reason: the
  // engine's text }. Rejects, with none of them written, only when the
  // transaction cannot begin or commit.
  async batches(batches) {
    const answers = await invoke('plugin:sql|batches', {
      db: this.path,
      batches: batches.map((statements) => statements.map(({ query, values = [] }) => ({ query, values }))),
    })
    return answers.map((answer) =>
      answer.error === undefined
        ? {
            status: 'fulfilled',
            value: answer.rows.map(([rowsAffected, lastInsertId]) => ({ rowsAffected, lastInsertId })),
          }
        : { status: 'rejected', reason: answer.error },
    )
  }

  async close() {
    return invoke('plugin:sql|close', { db: this.path })
  }
}
