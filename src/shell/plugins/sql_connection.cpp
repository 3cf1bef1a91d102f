#include "shell/plugins/sql_connection.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/encoding.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

// The value number a marker stands for: "?3", "$3", ":3" and "@3" take the
// third value; a bare "?" or a named marker takes the one of its position.
std::size_t value_number(const char* name, int index) {
  if (!name || !name[0] || !name[1]) return static_cast<std::size_t>(index);
  std::string_view digits(name + 1);
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return static_cast<std::size_t>(index);
  if (digits.size() > 9) return static_cast<std::size_t>(index);
  return static_cast<std::size_t>(std::stoul(std::string(digits)));
}

int bind_value(sqlite3_stmt* stmt, int index, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case json::value_t::boolean:
      return sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX))
        return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
      return sqlite3_bind_double(stmt, index, static_cast<double>(u));
    }
    case json::value_t::number_float:
      return sqlite3_bind_double(stmt, index, v.get<double>());
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {
      // Arrays and objects are stored as their JSON text.
      std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
  }
}

struct statement {
  sqlite3_stmt* stmt = nullptr;
  ~statement() { sqlite3_finalize(stmt); }
};

// The rows are written as JSON text straight from the statement, without a
// JSON tree in between (building one cost some sixty times the query for a
// pupil's hundred rows), and the text is the one the JSON library writes for
// the same rows: no spaces, UTF-8 kept as it is, the library's escapes, its
// numbers, and its replacement of bytes that are not UTF-8.

void append_string(std::string& out, const char* text, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // Well-formed UTF-8 (no overlong forms, no surrogates, nothing past
  // U+10FFFF) is what the JSON library's decoder takes as it is.
  if (!core::is_valid_utf8(std::string_view(text, n))) {
    // Rare: the library's own replacement, so the text stays the same.
    out += json(std::string(text, n)).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out.push_back('"');
  std::size_t plain = 0;  // start of the bytes not written yet
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text + plain, n - plain);
  out.push_back('"');
}

void append_integer(std::string& out, long long v) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

void append_value(std::string& out, sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return append_integer(out, sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      // The library's shortest form that reads back the same number.
      out += json(sqlite3_column_double(stmt, i)).dump();
      return;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return append_string(out, text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      // A list of its bytes.
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      out.push_back('[');
      for (int k = 0, n = sqlite3_column_bytes(stmt, i); k < n; ++k) {
        if (k) out.push_back(',');
        append_integer(out, bytes[k]);
      }
      out.push_back(']');
      return;
    }
    default:
      out += "null";
  }
}

// SQLite's own threshold for its automatic checkpoint, which the hook below
// replaces.
constexpr int checkpoint_after_frames = 1000;

// Called by SQLite once a commit in WAL mode has been published: other
// connections see it from now on. Another process on the same file (a second
// window of the program) learns of commits by watching the WAL, but the WAL's
// frames are written before the commit is published in its shared index,
// which is memory that no file monitor sees, so the last change a monitor saw
// may come before the commit can be read. Touching the WAL's time stamp here
// gives the watchers one more change, after the commit. The hook takes the
// place of SQLite's automatic checkpoint, so it checkpoints as that one does.
int on_commit_published(void*, sqlite3* db, const char* schema, int frames) {
  if (frames >= checkpoint_after_frames)
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  const char* file = sqlite3_db_filename(db, schema);
  if (file && *file) utimensat(AT_FDCWD, sqlite3_filename_wal(file), nullptr, 0);
  return SQLITE_OK;
}

}  // namespace

result<std::unique_ptr<sql_connection>> sql_connection::open(const std::string& path) {
  // An empty file (left by a program that stopped before writing anything)
  // is a database SQLite makes anew, like a file that is not there.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const bool created = ec || size == 0;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sql_connection> conn(new sql_connection(db));
  if (rc != SQLITE_OK) return fail(conn->error_text());
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  // The page writes "string" literals in double quotes in places.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
  std::string setup = "PRAGMA foreign_keys = ON;";
  if (created) setup += "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL;";
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn->error_text());
  sqlite3_wal_hook(db, &on_commit_published, nullptr);
  return conn;
}

sql_connection::~sql_connection() {
  sqlite3_close_v2(m_db);
}

std::string sql_connection::error_text() const {
  if (!m_db) return "error returned from database: out of memory";
  return "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(m_db)) +
         ") " + sqlite3_errmsg(m_db);
}

namespace {

// Prepares the statement at `*tail`, binds the values by marker and moves
// `*tail` past it. A blank or comment-only rest leaves `stmt` empty.
int prepare_bound(sqlite3* db, const char** tail, const char* end, const json& values,
                  statement& st) {
  int rc = sqlite3_prepare_v2(db, *tail, static_cast<int>(end - *tail), &st.stmt, tail);
  if (rc != SQLITE_OK || !st.stmt) return rc;
  int count = sqlite3_bind_parameter_count(st.stmt);
  for (int i = 1; i <= count; ++i) {
    std::size_t n = value_number(sqlite3_bind_parameter_name(st.stmt, i), i);
    // A marker without a value stays NULL, as SQLite leaves it.
    if (!values.is_array() || n == 0 || n > values.size()) continue;
    if ((rc = bind_value(st.stmt, i, values[n - 1])) != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace

result<execute_outcome> sql_connection::execute(const std::string& query, const json& values) {
  execute_outcome out;
  const char* tail = query.c_str();
  const char* end = tail + query.size();
  while (tail < end) {
    statement st;
    if (prepare_bound(m_db, &tail, end, values, st) != SQLITE_OK) return fail(error_text());
    if (!st.stmt) break;
    auto before = sqlite3_total_changes64(m_db);
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return fail(error_text());
    if (sqlite3_total_changes64(m_db) != before) out.rows_affected += sqlite3_changes64(m_db);
  }
  out.last_insert_id = sqlite3_last_insert_rowid(m_db);
  return out;
}

result<std::string> sql_connection::select_text(const std::string& query, const json& values) {
  const char* tail = query.c_str();
  statement st;
  if (prepare_bound(m_db, &tail, tail + query.size(), values, st) != SQLITE_OK)
    return fail(error_text());
  std::string out = "[";
  if (!st.stmt) return out + "]";
  // Each row is an object of its columns in order; a name given to several
  // columns appears once, where it first appears, with the last one's value.
  // The names' text is the same for every row, written once.
  int columns = sqlite3_column_count(st.stmt);
  std::vector<std::string> names;
  std::vector<int> shown;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(st.stmt, i);
    std::string text;
    append_string(text, name ? name : "", name ? std::strlen(name) : 0);
    auto same = std::find(names.begin(), names.end(), text);
    if (same == names.end()) {
      names.push_back(std::move(text));
      shown.push_back(i);
    } else
      shown[static_cast<std::size_t>(same - names.begin())] = i;
  }
  int rc;
  bool first = true;
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k) out.push_back(',');
      out += names[k];
      out.push_back(':');
      append_value(out, st.stmt, shown[k]);
    }
    out.push_back('}');
  }
  if (rc != SQLITE_DONE) return fail(error_text());
  out.push_back(']');
  return out;
}

result<nlohmann::ordered_json> sql_connection::select(const std::string& query,
                                                      const json& values) {
  auto text = select_text(query, values);
  if (!text) return velmora::unexpected(text.error());
  return nlohmann::ordered_json::parse(*text);
}

result<sql_connection::transaction> sql_connection::transaction::begin(sql_connection& conn) {
  // IMMEDIATE takes the write lock at once, so a transaction that has begun
  // cannot fail later for want of it half-way through its statements.
  if (sqlite3_exec(conn.m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn.error_text());
  return transaction(conn);
}

sql_connection::transaction::~transaction() {
  // SQLite itself ends the transaction after some errors (a full disk, say);
  // a ROLLBACK then would only fail.
  if (m_conn && !sqlite3_get_autocommit(m_conn->m_db))
    sqlite3_exec(m_conn->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

result<void> sql_connection::transaction::commit() {
  if (!m_conn) return fail("the transaction has already ended");
  if (sqlite3_exec(m_conn->m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(m_conn->error_text());
  m_conn = nullptr;
  return {};
}

result<json> sql_connection::run_statements(const json& statements) {
  json outcomes = json::array();
  for (const auto& statement : statements) {
    auto done = execute(statement.at("query").get_ref<const std::string&>(),
                        statement.value("values", json::array()));
    if (!done) return fail(done.error().message);
    outcomes.push_back(json::array({done->rows_affected, done->last_insert_id}));
  }
  return outcomes;
}

result<json> sql_connection::execute_batch(const json& statements) {
  auto open = transaction::begin(*this);
  if (!open) return fail(open.error().message);
  // On a failure the guard rolls back every statement of the batch run so far.
  auto outcomes = run_statements(statements);
  if (!outcomes) return outcomes;
  if (auto committed = open->commit(); !committed) return fail(committed.error().message);
  return outcomes;
}

result<sql_connection::savepoint> sql_connection::savepoint::begin(sql_connection& conn) {
  if (sqlite3_exec(conn.m_db, "SAVEPOINT batch", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn.error_text());
  return savepoint(conn);
}

sql_connection::savepoint::~savepoint() {
  if (m_conn) (void)roll_back();
}

result<void> sql_connection::savepoint::release() {
  if (!m_conn) return fail("the savepoint has already ended");
  if (sqlite3_exec(m_conn->m_db, "RELEASE batch", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(m_conn->error_text());
  m_conn = nullptr;
  return {};
}

result<void> sql_connection::savepoint::roll_back() {
  sql_connection* conn = std::exchange(m_conn, nullptr);
  if (!conn) return fail("the savepoint has already ended");
  // After an error that ended the whole transaction there is nothing left to
  // roll back to; the transaction's own guard answers for that.
  if (sqlite3_get_autocommit(conn->m_db)) return {};
  if (sqlite3_exec(conn->m_db, "ROLLBACK TO batch", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn->error_text());
  // Rolled back, the savepoint is still open: it goes, with nothing under it.
  if (sqlite3_exec(conn->m_db, "RELEASE batch", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn->error_text());
  return {};
}

result<json> sql_connection::execute_batches(const json& batches) {
  auto open = transaction::begin(*this);
  if (!open) return fail(open.error().message);
  // Every batch answered with `text`: none of them is written, as the
  // transaction's guard rolls it all back on the way out.
  auto none_written = [&](json& answers, const std::string& text) {
    for (auto& answer : answers) answer = json{{"error", text}};
    while (answers.size() < batches.size()) answers.push_back(json{{"error", text}});
    return answers;
  };
  json answers = json::array();
  for (const auto& batch : batches) {
    // An error that ended the whole transaction (a full disk, say) undid
    // the batches before it too: none of them, and none after, is written.
    if (sqlite3_get_autocommit(m_db)) return none_written(answers, error_text());
    auto point = savepoint::begin(*this);
    if (!point) {
      answers.push_back(json{{"error", point.error().message}});
      continue;
    }
    auto outcomes = run_statements(batch);
    if (outcomes) {
      auto released = point->release();
      if (released) {
        answers.push_back(json{{"rows", std::move(*outcomes)}});
        continue;
      }
      outcomes = fail(released.error().message);
    }
    // The batch failed, or its savepoint could not be released: it is undone
    // alone, unless its savepoint has gone (a statement of the batch ended
    // it), and then what it wrote cannot be told from the other batches.
    if (auto undone = point->roll_back(); !undone)
      return none_written(
          answers, outcomes.error().message +
                       " (the batch could not be undone alone: " + undone.error().message + ")");
    answers.push_back(json{{"error", outcomes.error().message}});
  }
  if (sqlite3_get_autocommit(m_db)) return none_written(answers, error_text());
  if (auto committed = open->commit(); !committed) return fail(committed.error().message);
  return answers;
}

}  // namespace velmora::shell
