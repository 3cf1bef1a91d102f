// One SQLite connection as the SQL plug-in uses it. Not thread-safe: the
// plug-in keeps each connection on a worker thread of its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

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

 private:
  explicit sql_connection(sqlite3* db) : m_db(db) {}
  std::string error_text() const;

  sqlite3* m_db = nullptr;
};

}  // namespace velmora::shell
