/*
 * Checks which commands the application's windows may call, and that the router applies those
 * grants before it runs anything. Some tests read the table itself; the others build a runtime
 * around that same table, register the plug-ins and look at the router. Calls sent through it
 * carry a window label and a local flag, and both count in the verdict. The runtime points back at
 * its context, so the two have to live together for the length of a test.
 */
#include "config/allowed_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "call_probe.hpp"
#include "config/app_context.hpp"
#include "main/wiring.hpp"
#include "shell/runtime.hpp"
#include "temp_dir.hpp"

using nlohmann::json;
using velmora::testing::route_and_wait;

namespace {

// Filled from the application's own constants and table, so a change to the grants shows up in
// these tests without a copy to update.
velmora::shell::app_context context_with_table() {
  velmora::shell::app_context ctx;
  ctx.product_name = velmora::app::product_name;
  ctx.version = velmora::app::app_version;
  ctx.identifier = velmora::app::app_identifier;
  ctx.authority = velmora::app::allowed_command_table();
  return ctx;
}

// The application's router: the real table, plug-ins and dispatcher, no window.
struct wired {
  // Declared before the runtime, which is constructed from it and later holds a pointer to it;
  // members are destroyed in reverse order, so the context outlives the runtime. Because of that
  // pointer a wired object must not be copied or moved.
  velmora::shell::app_context context = context_with_table();
  velmora::shell::shell_runtime runtime{context};
  wired() {
    runtime.env().context = &context;
    velmora::app::register_plugins(runtime, context);
  }
  const velmora::shell::command_router& router() { return runtime.router(); }
};

}  // namespace

// The numbers depend on each other: 102 keys with one grant and 20 with two make 122 keys and 142
// grants. Adding or removing a command means changing them together, and the test's name too.
TEST(allowed_commands, the_table_holds_122_keys_and_142_grants_for_the_two_windows) {
  auto table = velmora::app::allowed_command_table();
  EXPECT_EQ(table.allowed.size(), 122u);
  std::size_t grants = 0, doubled = 0;
  for (const auto& [key, list] : table.allowed) {
    EXPECT_EQ(key.rfind("plugin:", 0), 0u) << key;
    grants += list.size();
    if (list.size() == 2) ++doubled;
    for (const auto& g : list) {
      EXPECT_TRUE(g.local_only);
      // Compared as a vector, so the order of the windows counts as well as their names.
      EXPECT_EQ(g.windows, (std::vector<std::string>{"main", "print-window"}));
      EXPECT_TRUE(g.webviews.empty());
    }
  }
  EXPECT_EQ(grants, 142u);
  EXPECT_EQ(doubled, 20u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_EQ(table.fs_scope_allow, (std::vector<std::string>{"**", "$APPCONFIG/**"}));
  EXPECT_TRUE(table.fs_scope_deny.empty());
  // Samples from both sides of the line: reading a window's title is granted, while setting it, in
  // the list after this one, is not.
  for (const char* key :
       {"plugin:sql|select", "plugin:sql|batch", "plugin:sql|batches", "plugin:fs|scope-app-index",
        "plugin:window|title", "plugin:app|shell_version", "plugin:dialog|open", "plugin:log|log"})
    EXPECT_TRUE(table.allowed.count(key)) << key;
  for (const char* key : {"plugin:fs|write_file", "plugin:shell|execute", "plugin:window|set_title",
                          "plugin:webview|create_webview_window", "plugin:fs|open"})
    EXPECT_FALSE(table.allowed.count(key)) << key;
}

// The first text is cut-off JSON; the second parses, but holds nothing besides its "local" member.
TEST(allowed_commands, a_malformed_table_is_refused) {
  EXPECT_FALSE(velmora::app::parse_allowed_commands("{"));
  EXPECT_FALSE(velmora::app::parse_allowed_commands("{\"local\": true}"));
}

TEST(allowed_commands, grants_are_judged_before_any_operation_runs) {
  wired app;
  velmora::testing::temp_dir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before any command reads it.
  std::ofstream(dir / "note.txt") << "bonjour";
  std::filesystem::create_directory(dir / ".cache");
  std::ofstream(dir / ".cache" / "x.txt") << "secret";
  // Lies in the same temporary folder as note.txt but below a dot folder, and is expected to be
  // forbidden even though the table's file scope contains "**".
  const std::string hidden = (dir / ".cache" / "x.txt").string();
  // A case names the calling window in `label`; `value` is the expected result or, when `ok` is
  // false, the exact error text. The wording tells the stages apart: "not allowed by ACL" is a
  // refusal by the grants, while "not found" for scope-app-index means the grant passed and no
  // such operation exists. A plain command such as get_sha256_hash is answered even for the window
  // "other", but not when the call is not local.
  struct {
    const char* command;
    json args;
    const char* label;
    bool local;
    bool ok;
    json value;
  } cases[] = {
      {"plugin:app|version", json::object(), "main", true, true, "1.2.5"},
      {"plugin:app|version", json::object(), "print-window", true, true, "1.2.5"},
      {"plugin:event|emit",
       {{"event", "print-data"}, {"payload", 1}},
       "print-window",
       true,
       true,
       nullptr},
      {"plugin:app|version", json::object(), "other", true, false,
       "Command plugin:app|version not allowed by ACL"},
      {"get_sha256_hash",
       {{"strToHash", ""}},
       "other",
       true,
       true,
       "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"plugin:fs|write_file",
       {{"path", "/tmp/x"}},
       "main",
       true,
       false,
       "Command plugin:fs|write_file not allowed by ACL"},
      {"plugin:shell|execute", json::object(), "main", true, false,
       "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:fs|scope-app-index", json::object(), "main", true, false,
       "Command scope-app-index not found"},
      {"plugin:menu|append", json::object(), "main", true, false, "Command append not found"},
      {"plugin:fs|read_text_file",
       {{"path", (dir / "note.txt").string()}},
       "main",
       true,
       true,
       "bonjour"},
      {"plugin:fs|read_text_file",
       {{"path", hidden}},
       "main",
       true,
       false,
       "forbidden path: " + hidden},
      {"plugin:app|version", json::object(), "main", false, false,
       "Command plugin:app|version not allowed by ACL"},
      {"get_sha256_hash",
       {{"strToHash", ""}},
       "main",
       false,
       false,
       "Command get_sha256_hash not allowed by ACL"},
      {"get_sha256_hash ", json::object(), "main", true, false,
       "Command get_sha256_hash  not found"},
      {"plugin:", json::object(), "main", true, false, "Command plugin: not allowed by ACL"},
      {"plugin:shell|open",
       {{"path", "file:///etc/passwd"}},
       "main",
       true,
       false,
       "only http, https and mailto addresses may be opened: file:///etc/passwd"},
      {"plugin:shell|open",
       {{"path", "javascript:alert(1)"}},
       "main",
       true,
       false,
       "only http, https and mailto addresses may be opened: javascript:alert(1)"},
      {"plugin:shell|open",
       {{"path", "/usr/bin/xterm"}},
       "main",
       true,
       false,
       "only http, https and mailto addresses may be opened: /usr/bin/xterm"},
  };
  for (const auto& c : cases) {
    auto got = route_and_wait(app.router(), c.command, c.args, c.label, c.local);
    EXPECT_EQ(got.ok, c.ok) << c.command << " from " << c.label;
    EXPECT_EQ(got.value, c.value) << c.command << " from " << c.label;
    // Every call, refused or not, must be answered exactly once.
    EXPECT_EQ(got.count, 1);
  }
}

// Vector equality makes the registration order part of the check, so a new plug-in has to be added
// at its right place here.
TEST(allowed_commands, plug_ins_are_registered_in_the_application_order) {
  wired app;
  EXPECT_EQ(app.router().plugin_names(),
            (std::vector<std::string>{"sql", "process", "fs", "dialog", "shell", "os", "log", "app",
                                      "event", "path", "window", "webview"}));
}
