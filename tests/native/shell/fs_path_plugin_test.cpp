/*
 * Sends file-system and path requests through a command router and checks the answers, and for
 * files the state of the disk afterwards. The fixture's router admits the operations for "main"
 * and holds both plug-ins; its call() sends one request and waits for an answer, whose ok tells
 * success and whose value carries the result or the error text. The atomic write is also tested
 * directly, without the router. Each file-system test works in a temporary folder of its own, so
 * the tests share no state on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "call_probe.hpp"
#include "core/atomic_write.hpp"
#include "core/paths.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/router.hpp"
#include "temp_dir.hpp"

using nlohmann::json;
using velmora::testing::route_and_wait;
namespace fs = std::filesystem;

namespace {

// The router with every fs and path operation granted to "main".
struct fs_path {
  // env keeps a pointer to this member, so the two must live together: a copied fixture would have
  // an env still pointing into the first one.
  velmora::shell::app_context context;
  velmora::shell::plugin_env env;
  // The grants are built by a lambda because the router takes its authority when it is
  // constructed, before the constructor's body adds the plug-ins.
  velmora::shell::command_router router{[] {
    velmora::shell::access_authority a;
    for (const char* key :
         {"fs|exists", "fs|mkdir", "fs|read_text_file", "fs|write_text_file", "fs|read_dir",
          "fs|remove", "fs|copy_file", "fs|rename", "fs|read_file", "path|join", "path|extname",
          "path|basename", "path|dirname", "path|normalize", "path|is_absolute", "path|resolve",
          "path|resolve_directory"})
      a.allowed[std::string("plugin:") + key] = {{.local_only = true, .windows = {"main"}}};
    return a;
  }()};
  fs_path() {
    context.identifier = "fr.velmora-app";
    env.context = &context;
    router.add_plugin(velmora::shell::fs_plugin(velmora::shell::path_scope({"**"})));
    router.add_plugin(velmora::shell::path_plugin(env));
  }
  velmora::testing::answer call(const std::string& op, json args) {
    return route_and_wait(router, "plugin:" + op, std::move(args));
  }
};

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// the same here.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(fs_plugin, write_text_file_replaces_the_whole_file_and_leaves_no_temporary) {
  velmora::testing::temp_dir dir;
  const auto file = dir / "settings.json";
  // The old text is far longer than the new one, 10000 bytes against 7: writing over it without
  // dropping the rest would leave a tail of "x" that the comparison below would show.
  std::ofstream(file) << std::string(10000, 'x');
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(velmora::core::write_file_atomically(file.string(), "{\"a\":1}"));
  EXPECT_EQ(read(file), "{\"a\":1}");
  // The mode 0640 set above must survive. A replacement made as a new file and moved into place
  // would otherwise carry its own mode.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // One entry in the folder means that settings.json is alone and that no temporary file stayed
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The parent folder "no" does not exist. The write must fail with the system's reason rather
  // than create the folder.
  auto missing = velmora::core::write_file_atomically((dir / "no" / "x.json").string(), "y");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);
}

TEST(fs_plugin, operations_within_the_scope_answer_and_a_hidden_path_is_forbidden) {
  velmora::testing::temp_dir dir;
  fs_path p;
  const std::string base = dir.path().string();
  const std::string config = base + "/config/fr.velmora-app";
  // Neither "config" nor "fr.velmora-app" exists yet, so this succeeds only because recursive
  // creates the parents too. Success answers null.
  EXPECT_EQ(p.call("fs|mkdir", {{"path", config + "/pictures"}, {"options", {{"recursive", true}}}})
                .value,
            nullptr);
  // Without recursive, a folder that is already there is an error. rfind with position 0 compares
  // the start of the text only, which leaves the system's reason after the path free.
  auto again = p.call("fs|mkdir", {{"path", config}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value.get<std::string>().rfind("failed to create directory " + config, 0), 0u);
  EXPECT_EQ(p.call("fs|write_text_file", {{"path", config + "/config.json"}, {"data", "é"}}).value,
            nullptr);
  EXPECT_EQ(p.call("fs|read_text_file", {{"path", config + "/config.json"}}).value, "é");
  EXPECT_EQ(p.call("fs|exists", {{"path", config + "/config.json"}}).value, true);
  EXPECT_EQ(p.call("fs|exists", {{"path", config + "/none.json"}}).value, false);
  EXPECT_EQ(
      p.call("fs|copy_file", {{"fromPath", config + "/config.json"}, {"toPath", config + "/c.bak"}})
          .value,
      nullptr);
  EXPECT_EQ(
      p.call("fs|rename", {{"oldPath", config + "/c.bak"}, {"newPath", config + "/d.bak"}}).value,
      nullptr);
  // The names are gathered in a set because a folder's entries come in no fixed order. c.bak must
  // be gone after the rename, and the folder "pictures" is listed like the files.
  auto listed = p.call("fs|read_dir", {{"path", config}}).value;
  std::set<std::string> names;
  for (const auto& e : listed) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "d.bak", "pictures"}));
  EXPECT_EQ(
      p.call("fs|remove", {{"path", base + "/config"}, {"options", {{"recursive", true}}}}).value,
      nullptr);
  EXPECT_FALSE(fs::exists(base + "/config"));

  // A hidden folder, a hidden folder reached through "..", and a hidden file. None of them exists,
  // yet the answer is the refusal and not "no such file", so the scope is judged before the disk
  // is read. The refusal repeats the path as it was sent.
  for (std::string hidden : {base + "/.cache/x.json", base + "/a/../.ssh", base + "/.x"}) {
    auto got = p.call("fs|read_text_file", {{"path", hidden}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, "forbidden path: " + hidden);
  }
  EXPECT_EQ(p.call("fs|exists", {{"path", "relative.txt"}}).value, "forbidden path: relative.txt");
}

TEST(fs_plugin, read_text_file_refuses_a_file_longer_than_the_limit_it_is_given) {
  velmora::testing::temp_dir dir;
  fs_path p;
  const auto file = (dir / "settings.json").string();
  std::ofstream(file) << std::string(200000, 'x');
  // The file holds 200000 bytes. A limit of 200000 still reads it and 199999 does not, so the
  // limit is inclusive; 0 is a real limit and not a way of saying "none".
  struct {
    json options;
    bool read;
  } cases[] = {
      {json::object(), true},
      {{{"maxBytes", 200000}}, true},
      {{{"maxBytes", 199999}}, false},
      {{{"maxBytes", 0}}, false},
      // A limit that is no count is no limit.
      {{{"maxBytes", -1}}, true},
      {{{"maxBytes", "10"}}, true},
  };
  for (const auto& c : cases) {
    auto got = p.call("fs|read_text_file", {{"path", file}, {"options", c.options}});
    ASSERT_EQ(got.ok, c.read) << c.options.dump();
    if (c.read)
      EXPECT_EQ(got.value.get<std::string>().size(), 200000u);
    else
      EXPECT_EQ(got.value, "failed to read file " + file + ": File too large (os error 27)");
  }
}

TEST(fs_plugin, reads_only_regular_files_and_never_opens_a_named_pipe) {
  // A settings.json made a named pipe held the plug-in's queue, and with it
  // the page's start-up, for ever; a device that never ends was read until
  // the memory ran out.
  velmora::testing::temp_dir dir;
  fs_path p;
  const auto pipe = (dir / "settings.json").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto zero = (dir / "zero.json").string();
  fs::create_symlink("/dev/zero", zero);
  // The pipe, a link to a device, and the device itself: the link shows that the type checked is
  // that of the target, not of the link.
  for (const auto& path : {pipe, zero, std::string("/dev/zero")}) {
    for (const json& options : {json::object(), json{{"maxBytes", 1000}}}) {
      auto got = velmora::testing::call_probe();
      p.router.route(got.make("plugin:fs|read_text_file", {{"path", path}, {"options", options}}));
      const auto& answer = got.wait();
      // A reader waiting on the pipe is let go, so that a failure ends.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      // Opening a pipe for writing with O_NONBLOCK fails when no process has it open for reading.
      // A valid descriptor here therefore means that the plug-in is sitting on the pipe.
      EXPECT_LT(writer, 0) << "the plug-in opened the named pipe";
      if (writer >= 0) ::close(writer);
      // Closing the writer gives a blocked reader its end of file, so a plug-in that had opened
      // the pipe can still finish before the probe goes away.
      got.wait();
      EXPECT_EQ(answer.value, "failed to read file " + path + ": not a regular file")
          << options.dump();
    }
  }
  // The file itself is left as it is.
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(path_plugin, base_folders_and_path_arithmetic) {
  fs_path p;
  const std::string config = velmora::core::app_config_dir("fr.velmora-app").string();
  // "join" glues the parts together and then tidies them: "/data" and "./x/../data.sqlite" give
  // "/data/data.sqlite". "resolve" starts again at each absolute part, so "/x" and "y" are dropped
  // once "/z" comes, leaving "/z/w". A leading ".." under Resource becomes a folder named "_up_",
  // which keeps the result inside the resource folder. The extension comes without its dot and
  // keeps its case.
  struct {
    const char* op;
    json args;
    json value;
  } cases[] = {
      {"path|resolve_directory", {{"directory", "AppConfig"}}, config},
      {"path|resolve_directory",
       {{"directory", "Resource"}, {"path", "../public/skills/a.jpg"}},
       (velmora::core::resource_dir() / "_up_/public/skills/a.jpg").string()},
      {"path|join", {{"paths", {"/data/", "pictures", "a.jpg"}}}, "/data/pictures/a.jpg"},
      {"path|join", {{"paths", {"/data", "./x/../data.sqlite"}}}, "/data/data.sqlite"},
      {"path|extname", {{"path", "/a/photo.JPG"}}, "JPG"},
      {"path|basename", {{"path", "/a/photo.jpg"}, {"ext", ".jpg"}}, "photo"},
      {"path|basename", {{"path", "/a/photo.jpg/"}}, "photo.jpg"},
      {"path|dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
      {"path|normalize", {{"path", "/a//b/./c/.."}}, "/a/b"},
      {"path|is_absolute", {{"path", "a/b"}}, false},
      {"path|resolve", {{"paths", {"/x", "y", "/z", "w"}}}, "/z/w"},
  };
  for (const auto& c : cases) {
    auto got = p.call(c.op, c.args);
    EXPECT_TRUE(got.ok) << c.op << ' ' << got.value;
    EXPECT_EQ(got.value, c.value) << c.op << ' ' << c.args.dump();
  }
  EXPECT_EQ(p.call("path|extname", {{"path", "/a/README"}}).value,
            "Couldn't get the extension of the file");
  EXPECT_EQ(p.call("path|resolve_directory", {{"directory", "Nowhere"}}).value,
            "unknown base directory: Nowhere");
}
