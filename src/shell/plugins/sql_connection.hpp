// One SQLite connection as the SQL plug-in uses it. Not thread-safe: the
// plug-in keeps each connection on a worker thread of its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace velmora::shell {

struct execute_outcome {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class sql_connection {
 public:
  // Opens (and creates) the file at `path`, taken literally: no URL parsing.
  // Foreign keys are on; a file created here, or found empty, gets 4096-byte
  // pages and WAL.
  static result<std::unique_ptr<sql_connection>> open(const std::string& path);
  ~sql_connection();
  sql_connection(const sql_connection&) = delete;
  sql_connection& operator=(const sql_connection&) = delete;

  // Runs every statement of `query`. A marker "$n" or "?n" takes the n-th
  // value whatever the order of the markers; a bare "?" takes the value of
  // its position.
  result<execute_outcome> execute(const std::string& query, const nlohmann::json& values);
  // The rows of the query's first statement as objects, columns in order.
  result<nlohmann::ordered_json> select(const std::string& query, const nlohmann::json& values);
  // The same rows as JSON text, as the JSON library writes them (what the
  // plug-in answers).
  result<std::string> select_text(const std::string& query, const nlohmann::json& values);
  // Runs every {query, values} of `statements`, in order, in one transaction:
  // either all of them take effect, with one commit (so one sync of the
  // journal), or none does. Answers one [rows affected, last insert id] pair
  // per statement; the first failure rolls everything back and answers its
  // error text.
  result<nlohmann::json> execute_batch(const nlohmann::json& statements);
  // Runs several such batches (`batches`, a list of lists of {query, values})
  // in one transaction with one commit, each batch under a savepoint of its
  // own: a batch that fails is undone alone and the others still take effect.
  // Answers, per batch, {"rows": [[rows affected, last insert id], ...]} or
  // {"error": text}; fails as a whole only when the transaction cannot begin
  // or commit, and then none of them has taken effect.
  result<nlohmann::json> execute_batches(const nlohmann::json& batches);

  class transaction;
  class savepoint;

 private:
  explicit sql_connection(sqlite3* db) : m_db(db) {}
  std::string error_text() const;
  // Runs every {query, values} of `statements` in order, inside whatever
  // transaction is open; the first failure ends the run with its text.
  result<nlohmann::json> run_statements(const nlohmann::json& statements);

  sqlite3* m_db = nullptr;
};

// A write transaction on one connection, begun by `begin` and ended by
// `commit`; on any other way out (an error returned early, an exception) the
// destructor rolls it back, so the connection is never left inside it.
class sql_connection::transaction {
 public:
  [[nodiscard]] static result<transaction> begin(sql_connection& conn);
  transaction(transaction&& other) noexcept : m_conn(std::exchange(other.m_conn, nullptr)) {}
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;
  transaction& operator=(transaction&&) = delete;
  ~transaction();

  [[nodiscard]] result<void> commit();

 private:
  explicit transaction(sql_connection& conn) : m_conn(&conn) {}
  sql_connection* m_conn;
};

// A savepoint inside an open transaction, begun by `begin` and ended by
// `release`; on any other way out, and when the release fails, the destructor
// rolls back to it, so that what ran under it is undone and the transaction
// goes on as it was before.
class sql_connection::savepoint {
 public:
  [[nodiscard]] static result<savepoint> begin(sql_connection& conn);
  savepoint(savepoint&& other) noexcept : m_conn(std::exchange(other.m_conn, nullptr)) {}
  savepoint(const savepoint&) = delete;
  savepoint& operator=(const savepoint&) = delete;
  savepoint& operator=(savepoint&&) = delete;
  ~savepoint();

  [[nodiscard]] result<void> release();
  // Undoes what ran under the savepoint now, and says whether it could: when
  // it cannot (the savepoint has gone), the transaction holds work that no one
  // asked for any more.
  [[nodiscard]] result<void> roll_back();

 private:
  explicit savepoint(sql_connection& conn) : m_conn(&conn) {}
  sql_connection* m_conn;
};

}  // namespace velmora::shell
