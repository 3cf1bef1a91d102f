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

  async close() {
    return invoke('plugin:sql|close', { db: this.path })
  }
}
