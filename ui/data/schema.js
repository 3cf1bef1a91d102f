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

// The class statistics join every pupil result to its main skill through
// `parent`; without an index the engine scans the whole student_skill table once
// per main skill, so the statement grows with the data folder rather than with
// the classroom. An index changes no row and no table definition: a file that
// has one still opens in every build.
export const createStudentSkillParentIndexQuery =
  'CREATE INDEX IF NOT EXISTS student_skill_parent ON student_skill (parent)'

// Every pupil node is written one above the highest position of the whole
// table (insertStudentSkillQuery). Without an index the engine finds that
// highest position by reading every student_skill row, once per node written,
// so a pupil's 112 nodes cost 112 scans of the data folder: seconds on a
// folder of many classrooms. With it each one is a single look-up at the end
// of the index; the positions written are the same.
export const createStudentSkillPositionIndexQuery =
  'CREATE INDEX IF NOT EXISTS student_skill_position ON student_skill (position)'

// The class statement (progressByDomainByMonthQuery) starts from the domain
// rows of the classroom's pupils. Without these two indexes the engine finds
// them through student_skill_parent, with parent IS NULL: it reads the domain
// rows of every pupil of the data folder and keeps the classroom's, so the
// statement grew with the folder. With them it reads the classroom's pupils
// from student_classroom (which holds their ids too, so the student table
// itself is not read) and each pupil's seven domain rows from
// student_skill_domain, which holds only the rows without a parent and so
// costs nothing when the other rows are written. Indexes change no row and no
// table definition: a file that has them still opens in every build.
export const createStudentClassroomIndexQuery =
  'CREATE INDEX IF NOT EXISTS student_classroom ON student (classroom, id)'
export const createStudentSkillDomainIndexQuery =
  'CREATE INDEX IF NOT EXISTS student_skill_domain ON student_skill (student) WHERE parent IS NULL'

// Every index of the schema: made with a new file's tables, and at each
// opening of a file at the current version (IF NOT EXISTS: once per file).
export const createIndexQueries = [
  createStudentSkillParentIndexQuery,
  createStudentSkillPositionIndexQuery,
  createStudentClassroomIndexQuery,
  createStudentSkillDomainIndexQuery,
]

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

// The statistics statements. They read the results with the engine's JSON
// functions and compare $.valid with the keyword true (1), which is how the
// JSON literal true comes back. Their layout is kept as written, line by line.
const lines = (...items) => items.join('\n')

// Validated results of every pupil of the classroom ?1, counted per domain title
// and month of obtaining. The inner queries group by node id, so the pupils'
// copies of one classroom node give one domain or main skill, not one per pupil.
export const progressByDomainByMonthQuery = lines(
  "SELECT mainskill.domain_title AS title, mainskill.domain_color AS color, JSON_EXTRACT(student_skill.data, '$.obtainingMonth') AS month, COUNT(*) AS count",
  'FROM student_skill',
  'INNER JOIN (',
  '    SELECT student_skill.id AS id, student_skill.title AS title, domain.id AS domain_id, domain.title AS domain_title, domain.color AS domain_color',
  '    FROM student_skill',
  '    INNER JOIN (',
  "        SELECT student_skill.id AS id, title, JSON_EXTRACT(data, '$.color') AS color",
  '        FROM student_skill',
  '        INNER JOIN student',
  '        ON student.id = student_skill.student',
  '        WHERE classroom = ?1',
  '        AND student_skill.parent IS NULL',
  '        GROUP BY student_skill.id',
  '    ) AS domain',
  '    ON student_skill.parent = domain.id',
  '    GROUP BY student_skill.id',
  ') AS mainskill',
  'ON student_skill.parent = mainskill.id',
  "WHERE JSON_EXTRACT(student_skill.data, '$.valid') = true",
  "GROUP BY mainskill.domain_title, JSON_EXTRACT(student_skill.data, '$.obtainingMonth')",
)

// Percentage of the pupil ?1's skills validated in each domain, rounded to two
// decimals; NULL (the CASE has no ELSE) where nothing of the domain is validated.
export const studentSkillsDataQuery = lines(
  'SELECT mainskill.domain_title AS title, ',
  'ROUND(',
  '    (',
  '        SUM(',
  "            CASE WHEN JSON_EXTRACT(student_skill.data, '$.valid') = true",
  '            THEN 1',
  '            END',
  '        )',
  '    ) * 100.0 / COUNT(*), 2',
  ') AS percentage',
  'FROM student_skill',
  'INNER JOIN (',
  'SELECT student_skill.id AS id, student_skill.title AS title, domain.id AS domain_id, domain.title AS domain_title',
  'FROM student_skill',
  'INNER JOIN (',
  '    SELECT id, title',
  '    FROM student_skill',
  '    WHERE parent IS NULL',
  '    AND student = ?1',
  '    GROUP BY id',
  ') AS domain',
  'ON student_skill.parent = domain.id',
  'WHERE student = ?1',
  'GROUP BY student_skill.id',
  ') AS mainskill',
  'ON student_skill.parent = mainskill.id',
  'WHERE student = ?1',
  'GROUP BY mainskill.domain_title',
)

// The pupil ?1's validated skills with their month, in school-year order; a
// month outside the twelve names sorts first, as NULL does.
export const studentSkillsByMonthQuery = lines(
  "SELECT title, JSON_EXTRACT(data, '$.obtainingMonth') as month",
  'FROM student_skill',
  'WHERE student = ?1',
  'AND depth = 2',
  "AND JSON_EXTRACT(data, '$.valid') = true",
  'ORDER BY ',
  "    CASE JSON_EXTRACT(data, '$.obtainingMonth')",
  "        WHEN 'Septembre' THEN 0",
  "        WHEN 'Octobre' THEN 1",
  "        WHEN 'Novembre' THEN 2",
  "        WHEN 'Décembre' THEN 3",
  "        WHEN 'Janvier' THEN 4",
  "        WHEN 'Février' THEN 5",
  "        WHEN 'Mars' THEN 6",
  "        WHEN 'Avril' THEN 7",
  "        WHEN 'Mai' THEN 8",
  "        WHEN 'Juin' THEN 9",
  "        WHEN 'Juillet' THEN 10",
  "        WHEN 'Août' THEN 11",
  '    END',
)
