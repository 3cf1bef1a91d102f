/*
 * Exercises the SQL layer at two levels: sql_connection directly against files in a temporary
 * folder, and the plug-in through a command router as a page would call it. The connection tests
 * cover value binding, JSON output, file format and commit signals. The plug-in tests load a
 * database under its "sqlite:" address, use that address as the key of later calls, then close it.
 * Batches are checked both for their answers and for the rows left behind, since a refused batch
 * must leave no trace.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "call_probe.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/sql_connection.hpp"
#include "shell/router.hpp"
#include "temp_dir.hpp"

using nlohmann::json;
using velmora::shell::sql_connection;
using velmora::testing::route_and_wait;

namespace {

// Grants the six operations to local content in the "main" window only, then hands the guard to
// the plug-in. An operation missing from this list has no permission entry here, so a new command
// needs one before these tests can reach it.
velmora::shell::command_router sql_router(velmora::shell::sql_open_guard guard = {}) {
  velmora::shell::access_authority authority;
  for (const char* op : {"load", "execute", "select", "batch", "batches", "close"})
    authority.allowed[std::string("plugin:sql|") + op] = {
        {.local_only = true, .windows = {"main"}}};
  velmora::shell::command_router router(authority);
  router.add_plugin(velmora::shell::sql_plugin(std::move(guard)));
  return router;
}

}  // namespace

// With values {"un", "deux", 3}, the markers ($2, $1, $3) put "deux" in a and "un" in b. A marker
// may repeat, and a supplied value may go unused, as $2 does in the last case. Booleans come back
// as 1 and objects as their JSON text.
TEST(sql_connection, markers_bind_the_value_they_name_whatever_their_order) {
  velmora::testing::temp_dir dir;
  auto conn = sql_connection::open((dir / "a.sqlite").string());
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE((*conn)->execute("CREATE TABLE t (a, b, c)", json::array()));
  struct {
    const char* insert;
    json values;
    json row;
  } cases[] = {
      {"INSERT INTO t VALUES ($2, $1, $3)",
       {"un", "deux", 3},
       {{"a", "deux"}, {"b", "un"}, {"c", 3}}},
      {"INSERT INTO t VALUES (?1, ?1, ?2)",
       {"x", nullptr},
       {{"a", "x"}, {"b", "x"}, {"c", nullptr}}},
      {"INSERT INTO t VALUES (?, ?, ?)",
       {1.5, true, "  é  "},
       {{"a", 1.5}, {"b", 1}, {"c", "  é  "}}},
      {"INSERT INTO t VALUES ($3, $3, $1)",
       {json::object({{"k", 1}}), 0, "z"},
       {{"a", "z"}, {"b", "z"}, {"c", "{\"k\":1}"}}},
  };
  for (const auto& c : cases) {
    // The table is emptied so that the select below finds exactly the one row this case inserted.
    ASSERT_TRUE((*conn)->execute("DELETE FROM t", json::array()));
    auto done = (*conn)->execute(c.insert, c.values);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->rows_affected, 1);
    auto rows = (*conn)->select("SELECT a, b, c FROM t", json::array());
    ASSERT_TRUE(rows);
    // Parsing the dumped text into plain json drops the column order, since that type compares
    // objects by key. Order is checked by the next test instead.
    EXPECT_EQ(json::parse(rows->dump()), json::array({c.row})) << c.insert;
  }
}

TEST(sql_connection, columns_keep_their_order_and_text_stays_verbatim) {
  velmora::testing::temp_dir dir;
  auto conn = sql_connection::open((dir / "a.sqlite").string());
  ASSERT_TRUE(conn);
  auto rows = (*conn)->select("SELECT 'z' AS zeta, 2 AS alpha, '{\"valid\":true}' AS m, NULL AS n",
                              json::array());
  ASSERT_TRUE(rows);
  // "zeta" must stay ahead of "alpha", so a container that sorts its keys would fail here. The
  // JSON-looking text in m must stay a string and not become an object.
  EXPECT_EQ(rows->dump(), R"([{"zeta":"z","alpha":2,"m":"{\"valid\":true}","n":null}])");
}

// The rows as the JSON library writes them from a tree of the same values:
// the text the plug-in's rows must match byte for byte.
static std::string library_text(sqlite3* db, const char* query) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &stmt, nullptr), SQLITE_OK) << query;
  auto rows = nlohmann::ordered_json::array();
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto row = nlohmann::ordered_json::object();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      // Two columns with the same name share one cell: "1 AS a, 2 AS b, 3 AS a" gives
      // {"a":3,"b":2}, the first position with the last value.
      auto& cell = row[sqlite3_column_name(stmt, i)];
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          cell = sqlite3_column_int64(stmt, i);
          break;
        case SQLITE_FLOAT:
          cell = sqlite3_column_double(stmt, i);
          break;
        case SQLITE_TEXT:
          // The byte count is passed explicitly because a text value may hold a NUL, as the
          // char(...) row does. Reading up to the terminator would cut it short.
          cell = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
          break;
        case SQLITE_BLOB: {
          // For an empty blob SQLite returns a null pointer and a size of 0, so the loop below
          // never reads it and the cell stays an empty array.
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          cell = nlohmann::ordered_json::array();
          for (int k = 0; k < sqlite3_column_bytes(stmt, i); ++k) cell.push_back(bytes[k]);
          break;
        }
        default:
          cell = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  // The replace handler turns invalid UTF-8 into U+FFFD. With the default handler dump() would
  // throw on the rows that cast broken byte sequences to text.
  return rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(sql_connection, rows_are_written_as_the_json_library_writes_them) {
  velmora::testing::temp_dir dir;
  const auto file = (dir / "a.sqlite").string();
  auto conn = sql_connection::open(file);
  ASSERT_TRUE(conn);
  // The values sit at the edges of each storage class: both ends of the 64-bit integers, very
  // large and very small reals, control characters, an embedded NUL, malformed UTF-8, and empty
  // text and blobs.
  ASSERT_TRUE((*conn)->execute(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, v); INSERT INTO t (v) VALUES (1), (-7), "
      "(9223372036854775807), (-9223372036854775808), (0.1), (1.0), (-0.0), (1e300), (2.5e-8), "
      "('Zoé « élève » ✓ 🎒'), ('guillemet \" et \\ barre'), (char(8,9,10,12,13,1,31,127,0)), "
      "(CAST(x'61ff62c0afed' AS TEXT)), (CAST(x'eda080f4908080e282' AS TEXT)), (x''), "
      "(x'00ff7f80'), (NULL), ('')",
      json::array()));
  // A second, plain connection reads the same file, so the expected text does not pass through the
  // code being tested.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
  // Beyond the table itself, the queries cover a repeated column name, a name that needs escaping
  // as a JSON key, and a result without rows: ids start at 1, so "id < 0" matches nothing.
  for (const char* query : {
           "SELECT id, v, typeof(v) AS kind FROM t ORDER BY id",
           "SELECT 1 AS a, 2 AS b, 3 AS a",
           "SELECT 'x' AS \"nom \"\"cité\"\" \\ \t\"",
           "SELECT v FROM t WHERE id < 0",
           "SELECT 1 AS one",
       }) {
    auto text = (*conn)->select_text(query, json::array());
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, library_text(reader, query)) << query;
  }
  sqlite3_close(reader);
}

TEST(sql_connection, a_created_file_uses_wal_and_foreign_keys_are_enforced) {
  velmora::testing::temp_dir dir;
  // Taken literally: no URL parsing of "?", "%" or the space.
  const auto file = dir / "mes données ?mode=ro %20.sqlite";
  {
    auto conn = sql_connection::open(file.string());
    ASSERT_TRUE(conn) << conn.error().message;
    auto& db = **conn;
    ASSERT_TRUE(
        db.execute("CREATE TABLE a (id TEXT PRIMARY KEY); "
                   "CREATE TABLE b (a TEXT REFERENCES a(id))",
                   json::array()));
    auto inserted =
        db.execute("INSERT INTO a VALUES ('x'); INSERT INTO a VALUES ('y')", json::array());
    ASSERT_TRUE(inserted);
    // The count is summed over both statements of the string, while the insert id is that of the
    // last one.
    EXPECT_EQ(inserted->rows_affected, 2);
    EXPECT_EQ(inserted->last_insert_id, 2);
    EXPECT_TRUE(std::filesystem::exists(file));
    // SQLite normally removes the -wal and -shm files when the last connection closes, so they
    // have to be looked for while conn is still open.
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-shm"));
    auto mode = db.select("PRAGMA journal_mode", json::array());
    EXPECT_EQ((*mode)[0]["journal_mode"], "wal");

    // SQLite leaves foreign keys unenforced by default, so this insert fails only if the
    // connection turned them on. The code is the extended one: 787 = 19 (constraint) + 3 * 256
    // (foreign key).
    auto violation = db.execute("INSERT INTO b VALUES ($1)", {"none"});
    ASSERT_FALSE(violation);
    EXPECT_EQ(violation.error().message,
              "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    // A double-quoted word that names no column is a string.
    auto dqs = db.select("SELECT \"texte\" AS t", json::array());
    ASSERT_TRUE(dqs) << dqs.error().message;
    EXPECT_EQ((*dqs)[0]["t"], "texte");
    auto syntax = db.execute("SELEC 1", json::array());
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().message,
              "error returned from database: (code: 1) near \"SELEC\": syntax error");
  }
}

// SQLite gives a new file 4096-byte pages of its own accord, so a check of the
// page size alone would hold whatever the connection asks for. While this
// guard lives, every connection opened in the process starts with 1024-byte
// pages instead, as a library built with another default would give it.
// Another window learns of this one's commits by watching the WAL. The WAL's
// frames are written before the commit is published, so the last change a
// watcher sees must be one made after it: the WAL touched once the commit can
// be read, which another connection then does.
TEST(sql_connection, a_commit_touches_its_wal_once_another_connection_can_read_it) {
  velmora::testing::temp_dir dir;
  const auto file = dir / "data.sqlite";
  auto writer = sql_connection::open(file.string());
  auto reader = sql_connection::open(file.string());
  ASSERT_TRUE(writer && reader);
  ASSERT_TRUE((*writer)->execute("CREATE TABLE t (v TEXT)", json::array()));
  // data_version changes for a connection only when another connection has committed. It must
  // therefore be asked of the reader, as the writer would not see its own commit in it.
  auto version = [&] {
    return (*(*reader)->select("PRAGMA data_version", json::array()))[0]["data_version"];
  };
  const auto before = version();

  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch starts after the table was created, so that only the insert below can raise events.
  // Watching the folder also makes each event carry the name of the file it concerns.
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_MODIFY | IN_ATTRIB), 0);
  ASSERT_TRUE((*writer)->execute("INSERT INTO t VALUES ('Noël')", json::array()));
  std::vector<std::uint32_t> wal_events;
  alignas(inotify_event) char buffer[4096];
  // The descriptor is non-blocking, so once the queue is drained read() returns -1 and ends the
  // loop. The events of the insert are already queued, because execute() has returned.
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len && std::string(event->name) == "data.sqlite-wal")
        wal_events.push_back(event->mask);
      // Events vary in size: a fixed header, then len bytes of padded name. Stepping by the header
      // alone would land inside the name.
      p += sizeof(inotify_event) + event->len;
    }
  }
  // Closed before the assertions, since a failing ASSERT returns from the test at once.
  close(watch);
  ASSERT_FALSE(wal_events.empty());
  // Writing frames raises IN_MODIFY, while a change of timestamps raises IN_ATTRIB. The latter
  // coming last shows that the touch followed the writes.
  EXPECT_TRUE(wal_events.back() & IN_ATTRIB);
  EXPECT_NE(version(), before);
}

// Works through SQLite's automatic extensions: the registered function runs on each connection as
// it is opened. That list belongs to the whole process, so the destructor must take the entry out
// again or later tests would inherit the small pages.
class smaller_default_pages {
 public:
  smaller_default_pages() { sqlite3_auto_extension(entry()); }
  ~smaller_default_pages() { sqlite3_cancel_auto_extension(entry()); }

 private:
  static int start(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_exec(db, "PRAGMA page_size = 1024", nullptr, nullptr, nullptr);
  }
  // SQLite declares the parameter as a function without arguments but calls it with the three that
  // start() takes, hence the cast. Registering and cancelling must pass the same pointer.
  static void (*entry())() { return reinterpret_cast<void (*)()>(&start); }
};

// The page size and the write-ahead-log mark that a database file's header
// holds (bytes 16-17, big-endian, 1 standing for 65536; byte 18 is 2 in WAL).
struct file_header {
  std::uint32_t page_size;
  bool wal;
  bool operator==(const file_header&) const = default;
  // Lets a failed comparison print the two headers in readable form.
  friend std::ostream& operator<<(std::ostream& out, const file_header& h) {
    return out << h.page_size << "-byte pages" << (h.wal ? ", WAL" : "");
  }
};

// The buffer starts zeroed, so a missing or too short file yields a page size of 0 and no WAL,
// which equals none of the expected headers.
file_header header_of(const std::filesystem::path& file) {
  unsigned char bytes[20] = {};
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // Bytes 0x10 0x00 give 4096 and 0x04 0x00 give 1024. A size of 65536 does not fit in 16 bits,
  // which is why the value 1 has to be translated below.
  const std::uint32_t size = std::uint32_t(bytes[16]) << 8 | bytes[17];
  return {size == 1 ? 65536u : size, bytes[18] == 2};
}

TEST(sql_connection, a_new_or_empty_file_gets_4096_byte_pages_and_wal_whatever_the_default) {
  velmora::testing::temp_dir dir;
  smaller_default_pages guard;
  // The guard does change what SQLite gives a connection that asks nothing.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "plain.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the header is read, and before this same file is opened again further down.
    sqlite3_close(db);
    ASSERT_EQ(header_of(dir / "plain.sqlite"), (file_header{1024, false}));
  }
  // No file yet, and an empty file left by a program that stopped before it
  // wrote anything: both are databases made here.
  std::ofstream(dir / "empty.sqlite").close();
  for (const char* name : {"new.sqlite", "empty.sqlite"}) {
    SCOPED_TRACE(name);
    {
      // The inner scope closes the connection first, so the header is read from a file nobody is
      // still writing to.
      auto conn = sql_connection::open((dir / name).string());
      ASSERT_TRUE(conn) << conn.error().message;
      ASSERT_TRUE((*conn)->execute("CREATE TABLE t (a)", json::array()));
    }
    EXPECT_EQ(header_of(dir / name), (file_header{4096, true}));
  }
  // A database that already has pages keeps them.
  {
    auto conn = sql_connection::open((dir / "plain.sqlite").string());
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE((*conn)->execute("INSERT INTO t VALUES (1)", json::array()));
  }
  // Neither the page size nor the journal mode of an existing database may change, even though the
  // connection has written to it.
  EXPECT_EQ(header_of(dir / "plain.sqlite"), (file_header{1024, false}));
}

TEST(sql_plugin, statements_run_in_the_order_sent_and_answers_come_back_to_the_main_loop) {
  velmora::testing::temp_dir dir;
  auto router = sql_router();
  const std::string db = "sqlite:" + (dir / "order.sqlite").string();
  auto loaded = route_and_wait(router, "plugin:sql|load", {{"db", db}});
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value, db);

  // Sent without waiting: each runs after the one before it.
  std::vector<velmora::testing::call_probe> probes(21);
  router.route(probes[0].make(
      "plugin:sql|execute",
      {{"db", db}, {"query", "CREATE TABLE n (v INTEGER)"}, {"values", json::array()}}));
  for (int i = 1; i <= 20; ++i)
    router.route(
        probes[i].make("plugin:sql|execute",
                       {{"db", db}, {"query", "INSERT INTO n VALUES (?1)"}, {"values", {i}}}));
  // Waiting on this select is enough to order the check: its sum of rows is complete only if the
  // 21 statements routed before it have already run.
  auto rows = route_and_wait(
      router, "plugin:sql|select",
      {{"db", db}, {"query", "SELECT group_concat(v) AS s FROM n"}, {"values", json::array()}});
  ASSERT_TRUE(rows.ok) << rows.value;
  EXPECT_EQ(rows.value[0]["s"], "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
  // An execute answers with the rows affected and the last insert id, so the twentieth insert
  // gives [1, 20].
  EXPECT_EQ(probes[20].wait().value, json::array({1, 20}));

  // Each text is compared exactly, since the page receives it as the rejection value. The NUL case
  // gives the length 5 explicitly; without it the suffix would end at the NUL and add nothing to
  // the path.
  struct {
    const char* command;
    json args;
    const char* text;
  } refusals[] = {
      {"plugin:sql|select",
       {{"db", "sqlite:/nowhere"}, {"query", "SELECT 1"}},
       "database sqlite:/nowhere not loaded"},
      {"plugin:sql|load",
       {{"db", "/x.sqlite"}},
       "invalid database address /x.sqlite: it must begin with \"sqlite:\""},
      {"plugin:sql|execute",
       {{"db", db}},
       "invalid args `query` for command `execute`: command execute missing required key query"},
      {"plugin:sql|execute",
       {{"db", db}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `execute`: invalid type: string \"x\", expected a "
       "sequence"},
      {"plugin:sql|load",
       {{"db", "sqlite:" + (dir / "x.sqlite").string() + std::string("\0.bak", 5)}},
       "invalid args `db` for command `load`: the path holds a NUL byte"},
      {"plugin:sql|load",
       {{"db", "sqlite:" + (dir / "none" / "x.sqlite").string()}},
       "error returned from database: (code: 14) unable to open database file"},
  };
  for (const auto& r : refusals) {
    auto got = route_and_wait(router, r.command, r.args);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, r.text);
  }

  EXPECT_TRUE(route_and_wait(router, "plugin:sql|close", {{"db", db}}).ok);
  // Closing forgets the key, so the answer is the same as for an address that was never loaded.
  EXPECT_EQ(route_and_wait(router, "plugin:sql|select", {{"db", db}, {"query", "SELECT 1"}}).value,
            "database " + db + " not loaded");
}

TEST(sql_plugin, a_database_the_guard_refuses_is_neither_opened_nor_created) {
  velmora::testing::temp_dir dir;
  const auto refused_folder = dir / "leaving";
  std::filesystem::create_directories(refused_folder);
  // The guard receives the bare path, without "sqlite:", or parent_path() could not equal the
  // folder. The lambda holds refused_folder by reference, so that variable must outlive the
  // router.
  auto router = sql_router([&](const std::string& path) -> velmora::result<void> {
    if (std::filesystem::path(path).parent_path() == refused_folder)
      return velmora::fail("Les données sont en cours de déplacement.");
    return {};
  });
  const std::string refused = "sqlite:" + (refused_folder / "data.sqlite").string();
  auto load = route_and_wait(router, "plugin:sql|load", {{"db", refused}});
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.value, "Les données sont en cours de déplacement.");
  // The guard has to be asked before SQLite opens the file, as a later refusal could leave an
  // empty database or its side files here.
  EXPECT_TRUE(std::filesystem::is_empty(refused_folder));
  auto select =
      route_and_wait(router, "plugin:sql|select", {{"db", refused}, {"query", "SELECT 1"}});
  EXPECT_FALSE(select.ok) << "nothing was loaded under that key";

  // The same router accepts a file in another folder, so the refusal depends on the path and does
  // not outlast the call.
  const std::string allowed = "sqlite:" + (dir / "data.sqlite").string();
  EXPECT_TRUE(route_and_wait(router, "plugin:sql|load", {{"db", allowed}}).ok);
  EXPECT_TRUE(route_and_wait(router, "plugin:sql|close", {{"db", allowed}}).ok);
}

TEST(sql_plugin, a_batch_takes_effect_whole_or_not_at_all) {
  velmora::testing::temp_dir dir;
  auto router = sql_router();
  const std::string db = "sqlite:" + (dir / "batch.sqlite").string();
  ASSERT_TRUE(route_and_wait(router, "plugin:sql|load", {{"db", db}}).ok);
  auto batch = [&](json statements) {
    return route_and_wait(router, "plugin:sql|batch", {{"db", db}, {"statements", statements}});
  };
  auto count = [&] {
    auto rows = route_and_wait(router, "plugin:sql|select",
                               {{"db", db}, {"query", "SELECT COUNT(*) AS n FROM n"}});
    return rows.value[0]["n"].get<int>();
  };
  // The column v is an integer primary key and so the rowid itself: inserting v also makes v the
  // last insert id.
  auto insert = [](int v) { return json{{"query", "INSERT INTO n VALUES (?1)"}, {"values", {v}}}; };

  auto made = batch({{{"query", "CREATE TABLE n (v INTEGER PRIMARY KEY)"}},
                     insert(1),
                     insert(2),
                     {{"query", "UPDATE n SET v = v + 10 WHERE v > $1"}, {"values", {1}}}});
  ASSERT_TRUE(made.ok) << made.value;
  // One [rows affected, last insert id] pair for each statement, in order. The update changes only
  // 2, into 12; it inserts nothing, so the id stays at 2 in the last pair.
  EXPECT_EQ(made.value, json::parse("[[0,0],[1,1],[1,2],[1,2]]"));
  EXPECT_EQ(count(), 2);

  // The third statement breaks the key: the two before it are undone too, and
  // the connection is left outside any transaction.
  auto broken = batch({insert(3), insert(4), insert(3), insert(5)});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.value,
            "error returned from database: (code: 1555) UNIQUE constraint failed: n.v");
  // Still the rows 1 and 12. Had the undo missed the first statements, 3 and 4 would raise the
  // count to 4.
  EXPECT_EQ(count(), 2);
  // Succeeds only if the failed batch gave the key 3 back and left no transaction open, since a
  // batch starts one of its own.
  EXPECT_TRUE(batch({insert(3)}).ok);
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(batch(json::array()).ok);

  // A statement the engine cannot even read is refused the same way.
  EXPECT_FALSE(batch({insert(6), {{"query", "INSERT INTO nowhere VALUES (1)"}}}).ok);
  // The insert of 6 came before the unreadable statement and is gone as well.
  EXPECT_EQ(count(), 3);

  // Inside a transaction the page opened itself, a batch cannot begin; the
  // page's transaction is left as it was.
  ASSERT_TRUE(route_and_wait(router, "plugin:sql|execute", {{"db", db}, {"query", "BEGIN"}}).ok);
  auto nested = batch({insert(7)});
  EXPECT_FALSE(nested.ok);
  EXPECT_EQ(nested.value,
            "error returned from database: (code: 1) cannot start a transaction within a "
            "transaction");
  // COMMIT fails when no transaction is open, so its success shows that the refused batch did not
  // roll back the page's own.
  ASSERT_TRUE(route_and_wait(router, "plugin:sql|execute", {{"db", db}, {"query", "COMMIT"}}).ok);

  // These fail on the shape of the arguments: not a list, a statement without a query, and values
  // that are not a list.
  struct {
    json statements;
    const char* text;
  } refusals[] = {
      {"x",
       "invalid args `statements` for command `batch`: invalid type: string \"x\", expected "
       "a sequence of {query, values}"},
      {json::array({json{{"values", {1}}}}),
       "invalid args `statements` for command `batch`: invalid type: map, expected a statement "
       "{query, values}"},
      {json::array({json{{"query", "SELECT 1"}, {"values", "x"}}}),
       "invalid args `statements` for command `batch`: invalid type: map, expected a statement "
       "{query, values}"},
  };
  for (const auto& r : refusals) {
    auto got = batch(r.statements);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, r.text);
  }
  // An empty list is valid for a loaded database, but the database is still looked up first, so an
  // unknown one is refused even with nothing to run.
  EXPECT_EQ(route_and_wait(router, "plugin:sql|batch",
                           {{"db", "sqlite:/nowhere"}, {"statements", json::array()}})
                .value,
            "database sqlite:/nowhere not loaded");
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(route_and_wait(router, "plugin:sql|close", {{"db", db}}).ok);
}

// A database with one table of numbers `n`, loaded through the plug-in.
class sql_numbers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(route_and_wait(m_router, "plugin:sql|load", {{"db", m_db}}).ok);
    ASSERT_TRUE(route_and_wait(m_router, "plugin:sql|execute",
                               {{"db", m_db}, {"query", "CREATE TABLE n (v INTEGER PRIMARY KEY)"}})
                    .ok);
  }
  void TearDown() override {
    EXPECT_TRUE(route_and_wait(m_router, "plugin:sql|close", {{"db", m_db}}).ok);
  }
  // The numbers of the table in order, joined by commas.
  json values() {
    // The inner select sorts the rows before they are joined, so the text does not depend on
    // insertion order. On an empty table group_concat gives NULL, and this returns a JSON null.
    auto rows = route_and_wait(
        m_router, "plugin:sql|select",
        {{"db", m_db}, {"query", "SELECT group_concat(v) AS s FROM (SELECT v FROM n ORDER BY v)"}});
    return rows.value[0]["s"];
  }
  static json insert(int v) { return {{"query", "INSERT INTO n VALUES (?1)"}, {"values", {v}}}; }
  velmora::testing::answer batches(const json& batches) {
    return route_and_wait(m_router, "plugin:sql|batches", {{"db", m_db}, {"batches", batches}});
  }

  // The order of these members matters: m_db is built from m_dir, so the folder must come first.
  // Destruction runs in reverse, so the router goes before the folder does.
  velmora::testing::temp_dir m_dir;
  velmora::shell::command_router m_router = sql_router();
  const std::string m_db = "sqlite:" + (m_dir / "numbers.sqlite").string();
};

TEST_F(sql_numbers, batches_share_one_commit_and_a_failing_one_is_undone_alone) {
  // The second batch breaks the key half-way: its first row is undone with
  // it, the batches around it are written.
  auto got = batches({json::array({insert(1), insert(2)}), json::array({insert(3), insert(1)}),
                      json::array({insert(4)}), json::array()});
  // The call succeeds even though one batch failed; that failure is reported in the batch's own
  // entry, so a caller has to look at each one.
  ASSERT_TRUE(got.ok) << got.value;
  EXPECT_EQ(got.value, json::parse(R"([{"rows": [[1, 1], [1, 2]]},
    {"error": "error returned from database: (code: 1555) UNIQUE constraint failed: n.v"},
    {"rows": [[1, 4]]}, {"rows": []}])"));
  // 3 was inserted before the key clash on 1 and is missing here, while 4, from the batch after
  // the failure, is kept.
  EXPECT_EQ(values(), "1,2,4");

  // A malformed statement is different from a failing one: it rejects the whole call and not just
  // its batch.
  auto refused = batches(json::array({json::array({"x"})}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `batches` for command `batches`: invalid type: string \"x\", expected a "
            "statement {query, values}");
  EXPECT_EQ(values(), "1,2,4");
}

TEST_F(sql_numbers, a_batch_that_cannot_be_undone_alone_leaves_every_batch_unwritten) {
  // Row 1 serves two purposes: the second case needs it for its key clash, and finding only this
  // row afterwards shows that nothing else was written.
  ASSERT_TRUE(batches(json::array({json::array({insert(1)})})).ok);
  // A statement of the second batch ends the savepoint the batch runs under:
  // its release then fails, or, when a later statement fails, so does the
  // rollback to it, and its rows could no longer be told from the others'.
  const json release = {{"query", "RELEASE batch"}};
  const struct {
    const char* what;
    json second;
    const char* error;
  } cases[] = {
      {"the release fails", json::array({insert(11), release}),
       "error returned from database: (code: 1) no such savepoint: batch (the batch could not be "
       "undone alone: error returned from database: (code: 1) no such savepoint: batch)"},
      {"a statement fails after the savepoint has gone",
       json::array({insert(11), release, insert(1)}),
       "error returned from database: (code: 1555) UNIQUE constraint failed: n.v (the batch could "
       "not be undone alone: error returned from database: (code: 1) no such savepoint: batch)"},
  };
  // Both cases use the keys 10 to 12, which works only because the previous case left none of them
  // behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = batches({json::array({insert(10)}), c.second, json::array({insert(12)})});
    ASSERT_TRUE(got.ok) << got.value;
    const json error = {{"error", c.error}};
    // The batches inserting 10 and 12 are faultless but get the same error, because the shared
    // transaction is given up as a whole and their rows are not written either.
    EXPECT_EQ(got.value, json::array({error, error, error}));
    EXPECT_EQ(values(), "1");
  }
  // The connection is out of the transaction and takes the next batches.
  EXPECT_EQ(batches(json::array({json::array({insert(2)})})).value,
            json::parse(R"([{"rows": [[1, 2]]}])"));
  EXPECT_EQ(values(), "1,2");
}
