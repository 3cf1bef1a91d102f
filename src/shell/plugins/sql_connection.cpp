#include "shell/plugins/sql_connection.hpp"

#include <cctype>
#include <filesystem>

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

nlohmann::ordered_json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      auto out = nlohmann::ordered_json::array();
      for (int k = 0, n = sqlite3_column_bytes(stmt, i); k < n; ++k) out.push_back(bytes[k]);
      return out;
    }
    default:
      return nullptr;
  }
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

result<nlohmann::ordered_json> sql_connection::select(const std::string& query,
                                                      const json& values) {
  const char* tail = query.c_str();
  statement st;
  if (prepare_bound(m_db, &tail, tail + query.size(), values, st) != SQLITE_OK)
    return fail(error_text());
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  if (!st.stmt) return rows;
  int columns = sqlite3_column_count(st.stmt);
  int rc;
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (int i = 0; i < columns; ++i)
      row[sqlite3_column_name(st.stmt, i)] = column_value(st.stmt, i);
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return fail(error_text());
  return rows;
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
