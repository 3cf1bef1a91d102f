// The SQL plug-in: SQLite databases for the page. Each database file gets one
// connection with a serial worker of its own, so its statements run one
// after another, in the order the page sent them, off the main thread. The
// operations themselves run on the main loop, which alone keeps the table
// of connections: the order that matters is the order of each connection,
// so the plug-in's one in_order queue would not serve.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/main_loop.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/sql_connection.hpp"
#include "shell/serial_worker.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

constexpr std::string_view sqlite_prefix = "sqlite:";

struct session {
  serial_worker worker{"sql-connection"};
  // Touched only on the worker thread.
  std::unique_ptr<sql_connection> connection;
  std::string open_error;
};

// Touched only on the main thread.
struct sql_state {
  std::map<std::string, std::shared_ptr<session>> sessions;
  // Closed sessions whose workers may still be running their last
  // statements.
  std::vector<std::shared_ptr<session>> closing;

  // The plug-in goes when the program ends: every statement the page has
  // sent runs before its worker is joined, so no write is dropped.
  ~sql_state() {
    std::vector<session*> all;
    for (auto& [name, s] : sessions) all.push_back(s.get());
    for (auto& s : closing) all.push_back(s.get());
    for (auto* s : all) s->worker.stop();
    for (auto* s : all) s->worker.join();
  }

  // Drops the closed sessions whose workers have ended.
  void forget_closed() {
    std::erase_if(closing, [](const auto& s) { return s->worker.finished(); });
  }
};

std::string not_loaded_text(const std::string& db) {
  return "database " + db + " not loaded";
}

// Queues `job` on the connection of `db`; the job answers the reply.
bool with_session(sql_state& state, const std::string& db, const reply_ptr& answer,
                  std::function<void(session&)> job) {
  auto it = state.sessions.find(db);
  if (it == state.sessions.end()) {
    answer->reject(not_loaded_text(db));
    return false;
  }
  auto s = it->second;
  s->worker.post([s, job = std::move(job)] { job(*s); });
  return true;
}

struct sql_args {
  std::string db;
  std::string query;
  json values;
};

void load(const std::shared_ptr<sql_state>& shared, const sql_open_guard& guard, call& c) {
  sql_state& state = *shared;
  auto a = args_of(c).read(path_arg("db", &sql_args::db));
  if (!a) return c.answer->reject(a.error().message);
  const std::string& db = a->db;
  if (db.compare(0, sqlite_prefix.size(), sqlite_prefix) != 0)
    return c.answer->reject("invalid database address " + db + ": it must begin with \"sqlite:\"");
  std::string path = db.substr(sqlite_prefix.size());
  if (guard) {
    if (auto allowed = guard(path); !allowed) return c.answer->reject(allowed.error().message);
  }
  if (state.sessions.count(db)) return c.answer->resolve(json(db));

  auto s = std::make_shared<session>();
  state.sessions.emplace(db, s);
  std::weak_ptr<sql_state> owner = shared;
  s->worker.post([s, owner, path, name = db, answer = c.answer] {
    auto opened = sql_connection::open(path);
    if (opened) {
      s->connection = std::move(*opened);
      answer->resolve(json(name));
      return;
    }
    s->open_error = opened.error().message;
    answer->reject(opened.error().message);
    // A failed load leaves nothing behind, so the page may try again.
    post_to_main([owner, s, name] {
      auto st = owner.lock();
      if (!st) return;
      auto it = st->sessions.find(name);
      if (it != st->sessions.end() && it->second == s) st->sessions.erase(it);
    });
  });
}

// Rows already written as JSON text are answered as they are.
void answer_with(const reply_ptr& r, const result<std::string>& rows_text) {
  if (!rows_text) return r->reject(rows_text.error().message);
  r->resolve_text(*rows_text);
}

template <typename Run>
void statement_operation(sql_state& state, call& c, Run run) {
  auto reader = args_of(c);
  auto a = reader.read(arg("db", &sql_args::db), arg("query", &sql_args::query),
                       arg("values", &sql_args::values));
  if (!a) return c.answer->reject(a.error().message);
  if (!a->values.is_null() && !a->values.is_array())
    return c.answer->reject(reader.mismatch("values", a->values, "a sequence").value.message);
  with_session(
      state, a->db, c.answer,
      [answer = c.answer, name = a->db, q = a->query, values = a->values, run](session& s) {
        if (!s.connection)
          return answer->reject(s.open_error.empty() ? not_loaded_text(name) : s.open_error);
        answer_with(answer, run(*s.connection, q, values));
      });
}

// Whether `statements` is a list of {query, values}; the refusal otherwise.
std::optional<std::string> misshapen(const arg_reader& reader, const char* key,
                                     const json& statements) {
  if (!statements.is_array())
    return reader.mismatch(key, statements, "a sequence of {query, values}").value.message;
  for (const auto& statement : statements) {
    const bool shaped = statement.is_object() && statement.contains("query") &&
                        statement["query"].is_string() &&
                        (!statement.contains("values") || statement["values"].is_null() ||
                         statement["values"].is_array());
    if (!shaped)
      return reader.mismatch(key, statement, "a statement {query, values}").value.message;
  }
  return std::nullopt;
}

// Queues `run` on the connection of `db` with the checked `work`.
template <typename Run>
void batch_job(sql_state& state, call& c, const std::string& db, json work, Run run) {
  with_session(
      state, db, c.answer, [answer = c.answer, name = db, work = std::move(work), run](session& s) {
        if (!s.connection)
          return answer->reject(s.open_error.empty() ? not_loaded_text(name) : s.open_error);
        answer_with(answer, run(*s.connection, work));
      });
}

// Several statements that must take effect together: {db, statements:
// [{query, values}, ...]}. They run as one job of the connection's worker, so
// no statement the page sends meanwhile can fall between them, in one
// transaction that the connection's guard rolls back on any failure.
void batch(sql_state& state, call& c) {
  struct batch_args {
    std::string db;
    json statements;
  };
  auto reader = args_of(c);
  auto a = reader.read(arg("db", &batch_args::db), arg("statements", &batch_args::statements));
  if (!a) return c.answer->reject(a.error().message);
  if (auto refused = misshapen(reader, "statements", a->statements))
    return c.answer->reject(*refused);
  batch_job(
      state, c, a->db, std::move(a->statements),
      [](sql_connection& conn, const json& statements) { return conn.execute_batch(statements); });
}

// Several such batches, each whole or not at all, with one commit for all of
// them: {db, batches: [[{query, values}, ...], ...]}, answered with one
// {rows} or {error} per batch (a list of pupils, each with its tree).
void batches(sql_state& state, call& c) {
  struct batches_args {
    std::string db;
    json batches;
  };
  auto reader = args_of(c);
  auto a = reader.read(arg("db", &batches_args::db), arg("batches", &batches_args::batches));
  if (!a) return c.answer->reject(a.error().message);
  if (!a->batches.is_array())
    return c.answer->reject(
        reader.mismatch("batches", a->batches, "a sequence of batches").value.message);
  for (const auto& statements : a->batches)
    if (auto refused = misshapen(reader, "batches", statements)) return c.answer->reject(*refused);
  batch_job(state, c, a->db, std::move(a->batches),
            [](sql_connection& conn, const json& work) { return conn.execute_batches(work); });
}

void close(sql_state& state, call& c) {
  struct close_args {
    std::optional<std::string> db;
  };
  auto a = args_of(c).read(arg("db", &close_args::db));
  if (!a) return c.answer->reject(a.error().message);
  const auto& db = a->db;
  std::vector<std::shared_ptr<session>> closing;
  if (db) {
    auto it = state.sessions.find(*db);
    if (it == state.sessions.end()) return c.answer->reject(not_loaded_text(*db));
    closing.push_back(it->second);
    state.sessions.erase(it);
  } else {
    for (auto& [name, s] : state.sessions) closing.push_back(s);
    state.sessions.clear();
  }
  // Each connection closes after the statements already queued on it; the
  // reply answers once the last of them is closed.
  auto answer = c.answer;
  if (closing.empty()) return answer->resolve(json(true));
  auto remaining = std::make_shared<std::atomic<std::size_t>>(closing.size());
  state.forget_closed();
  for (auto& s : closing) {
    s->worker.post([s, answer, remaining] {
      s->connection.reset();
      if (--*remaining == 0) answer->resolve(json(true));
    });
    s->worker.stop();
    state.closing.push_back(s);
  }
}

}  // namespace

plugin sql_plugin(sql_open_guard guard) {
  auto state = std::make_shared<sql_state>();
  plugin p{"sql", {}};
  p.operations["load"] = [state, guard = std::move(guard)](call& c) { load(state, guard, c); };
  p.operations["execute"] = [state](call& c) {
    statement_operation(*state, c, [](sql_connection& conn, const std::string& q, const json& v) {
      auto done = conn.execute(q, v);
      if (!done) return result<json>(velmora::unexpected(done.error()));
      return result<json>(json::array({done->rows_affected, done->last_insert_id}));
    });
  };
  p.operations["select"] = [state](call& c) {
    statement_operation(*state, c, [](sql_connection& conn, const std::string& q, const json& v) {
      return conn.select_text(q, v);
    });
  };
  p.operations["batch"] = [state](call& c) { batch(*state, c); };
  p.operations["batches"] = [state](call& c) { batches(*state, c); };
  p.operations["close"] = [state](call& c) { close(*state, c); };
  return p;
}

}  // namespace velmora::shell
