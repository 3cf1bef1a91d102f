// Statement texts of the database schema (version 2) and of the migration from
// version 1. The creation statements are kept as multi-line texts because the
// engine stores them verbatim in sqlite_master, and older files were written
// with exactly these texts.

export const dbSchemaVersion = 2

// Builds "CREATE TABLE IF NOT EXISTS name (" followed by one item per line,
// indented by four spaces, and a closing line holding only ")".
function createTable(name, items) {
  return [`CREATE TABLE IF NOT EXISTS ${name} (`, items.map((item) => `    ${item}`).join(',\n'), ')'].join('\n')
}

export const createSettingsTableQuery = createTable('settings', ['id VARCHAR(32) PRIMARY KEY', 'value TEXT'])

export const createClassroomTableQuery = createTable('classroom', [
  'id VARCHAR(36) PRIMARY KEY',
  'name VARCHAR(255) NOT NULL',
  'startYear INTEGER NOT NULL',
  'archived BOOLEAN NOT NULL',
])

export const createClassroomSkillTableQuery = createTable('classroom_skill', [
  'id VARCHAR(36) PRIMARY KEY',
  'classroom VARCHAR(36) NOT NULL',
  'parent VARCHAR(36)',
  'title VARCHAR(255) NOT NULL',
  'depth INTEGER NOT NULL',
  'options TEXT',
  'FOREIGN KEY (classroom) REFERENCES classroom(id)',
  'FOREIGN KEY (parent) REFERENCES classroom_skill(id)',
])

export const createStudentTableQuery = createTable('student', [
  'id VARCHAR(36) PRIMARY KEY',
  'classroom VARCHAR(36) NOT NULL',
  'name VARCHAR(255) NOT NULL',
  'evaluation TEXT',
  'FOREIGN KEY (classroom) REFERENCES classroom(id)',
])

export const createStudentSkillTableQuery = createTable('student_skill', [
  'id VARCHAR(36)',
  'student VARCHAR(36) NOT NULL',
  'parent VARCHAR(36)',
  'title VARCHAR(255) NOT NULL',
  'depth INTEGER NOT NULL',
  'data TEXT',
  'position INTEGER DEFAULT 0',
  'FOREIGN KEY (student) REFERENCES student(id)',
  'PRIMARY KEY (student, id)',
])

export const insertVersionQuery = `INSERT INTO settings VALUES ('version', ${dbSchemaVersion})`

// The key is double-quoted on purpose: the engine takes "version" for a string
// literal because no column bears that name, and existing files rely on it.
export const selectVersionQuery = 'SELECT value FROM settings WHERE id = "version"'

// Every table of the file; an empty answer means the file has no schema at all.
export const selectTablesQuery = "SELECT name FROM sqlite_master WHERE type = 'table'"

// A file the SQL plug-in creates is put in WAL mode; an empty file found on
// disk (a crash before its schema) is given the same mode with its schema.
export const walModeQuery = 'PRAGMA journal_mode = WAL'

// The migration from version 1 gives student_skill its composite key
// (student, id): the old table is kept beside the new one as student_skill_old.
export const migrationToVersion2 = [
  'ALTER TABLE student_skill RENAME TO student_skill_old;',
  createStudentSkillTableQuery,
  'INSERT INTO student_skill (id, student, parent, title, depth, data, position) SELECT id, student, parent, title, depth, data, position FROM student_skill_old;',
]

export const updateVersionQuery = 'UPDATE settings SET value = $1 WHERE id = "version"'

// The migration runs inside one transaction on the database's single
// connection, so a failing step leaves the file as it was.
export const beginMigrationQuery = 'BEGIN IMMEDIATE'
export const commitMigrationQuery = 'COMMIT'
export const rollbackMigrationQuery = 'ROLLBACK'
