/*
 * Sends calls straight to the command dispatcher, with no router and no grants in between, and
 * checks the answers a caller would receive. A probe makes each call and collects its reply; the
 * dispatcher returns false for a name it does not know and otherwise the reply arrives through the
 * probe, possibly after the dispatcher has returned. The tests compare error texts word for word
 * and run the file commands on temporary folders.
 */
#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "call_probe.hpp"
#include "commands/all_pictures.hpp"
#include "commands/data_folder_guard.hpp"
#include "commands/sha256_hash.hpp"
#include "temp_dir.hpp"

using nlohmann::json;
using velmora::testing::call_probe;

namespace {

// Dispatches one call; nullopt when the dispatcher declined the name.
std::optional<velmora::testing::answer> dispatch(const std::string& name, json args) {
  // The probe has to outlive the call, since the reply reaches it after dispatch_command may
  // already have returned. A declined name leaves no answer to wait for, hence the early return.
  call_probe probe;
  auto c = probe.make(name, std::move(args));
  if (!velmora::app::dispatch_command(c)) return std::nullopt;
  c.answer.reset();  // a task keeps its own share of the reply
  return probe.wait();
}

}  // namespace

TEST(dispatcher, argument_errors_name_the_first_key_that_cannot_be_read) {
  // The length is given because the constructor would otherwise stop at the NUL: 16 characters
  // before it, the NUL itself and 12 after make 29. Read whole, the path ends in a.png; a C file
  // call would see only /tmp/.ssh/id_rsa.
  const std::string nul_path = std::string("/tmp/.ssh/id_rsa\0/../../a.png", 29);
  // Each case pairs arguments with the exact error text. With no arguments copy_picture complains
  // about src, and about resize only once src and dest are there. Values are not converted, so
  // "true" and 1 are no booleans, and null counts as present with the wrong type rather than as
  // missing. Keys are case-sensitive: "Path" does not supply path.
  struct {
    const char* name;
    json args;
    std::string text;
  } cases[] = {
      {"copy_picture",
       {{"src", "/a.png"}, {"dest", "/b.png"}},
       "invalid args `resize` for command `copy_picture`: command copy_picture missing required "
       "key resize"},
      {"copy_picture", json::object(),
       "invalid args `src` for command `copy_picture`: command copy_picture missing required key "
       "src"},
      {"copy_picture",
       {{"src", "/a"}, {"dest", "/b"}, {"resize", "true"}},
       "invalid args `resize` for command `copy_picture`: invalid type: string \"true\", expected "
       "a boolean"},
      {"copy_picture",
       {{"src", "/a"}, {"dest", "/b"}, {"resize", 1}},
       "invalid args `resize` for command `copy_picture`: invalid type: integer `1`, expected a "
       "boolean"},
      {"copy_picture",
       {{"src", "/a"}, {"dest", "/b"}, {"resize", nullptr}},
       "invalid args `resize` for command `copy_picture`: invalid type: null, expected a boolean"},
      {"move_data",
       {{"targetFolder", "/b"}},
       "invalid args `srcFolder` for command `move_data`: command move_data missing required key "
       "srcFolder"},
      {"move_data",
       {{"srcFolder", "/a"}, {"targetFolder", 3.5}},
       "invalid args `targetFolder` for command `move_data`: invalid type: floating point `3.5`, "
       "expected a string"},
      {"get_sha256_hash", json::array({"abc"}),
       "invalid args `strToHash` for command `get_sha256_hash`: command get_sha256_hash missing "
       "required key strToHash"},
      {"get_sha256_hash",
       {{"strToHash", nullptr}},
       "invalid args `strToHash` for command `get_sha256_hash`: invalid type: null, expected a "
       "string"},
      {"show_in_folder",
       {{"Path", "/tmp"}},
       "invalid args `path` for command `show_in_folder`: command show_in_folder missing required "
       "key path"},
      {"get_all_pictures",
       {{"picturesPath", json::array()}},
       "invalid args `picturesPath` for command `get_all_pictures`: invalid type: sequence, "
       "expected a string"},
      // A path is refused whole when it holds a NUL byte: the file opened
      // would be the one named before the NUL.
      {"copy_picture",
       {{"src", nul_path}, {"dest", "/tmp/b.png"}, {"resize", false}},
       "invalid args `src` for command `copy_picture`: the path holds a NUL byte"},
      {"copy_picture",
       {{"src", "/tmp/a.png"}, {"dest", nul_path}, {"resize", true}},
       "invalid args `dest` for command `copy_picture`: the path holds a NUL byte"},
      {"get_all_pictures",
       {{"picturesPath", nul_path}},
       "invalid args `picturesPath` for command `get_all_pictures`: the path holds a NUL byte"},
      {"show_in_folder",
       {{"path", nul_path}},
       "invalid args `path` for command `show_in_folder`: the path holds a NUL byte"},
      {"move_data",
       {{"srcFolder", nul_path}, {"targetFolder", "/tmp/b"}},
       "invalid args `srcFolder` for command `move_data`: the path holds a NUL byte"},
      {"move_data",
       {{"srcFolder", "/tmp/a"}, {"targetFolder", nul_path}},
       "invalid args `targetFolder` for command `move_data`: the path holds a NUL byte"},
  };
  for (const auto& c : cases) {
    auto got = dispatch(c.name, c.args);
    // An assertion rather than an expectation, because a declined name gives an empty optional
    // that the next lines would read.
    ASSERT_TRUE(got) << c.name;
    EXPECT_FALSE(got->ok) << c.args.dump();
    EXPECT_EQ(got->value, c.text) << c.args.dump();
    EXPECT_EQ(got->count, 1);
  }
}

TEST(dispatcher, a_bytes_payload_has_no_key_to_read) {
  call_probe probe;
  auto c = probe.make("get_sha256_hash");
  // Marks the call as carrying raw bytes instead of JSON. The name is still accepted, so the
  // complaint comes from reading the key and differs from the one for a key that is merely
  // missing.
  c.request.bytes_payload = true;
  ASSERT_TRUE(velmora::app::dispatch_command(c));
  EXPECT_EQ(
      probe.wait().value,
      "invalid args `strToHash` for command `get_sha256_hash`: command get_sha256_hash expected "
      "a value for key strToHash but the IPC call used a bytes payload");
}

// Near misses in case, surrounding spaces, length and punctuation, and the empty name. A plug-in
// command is declined as well, as this dispatcher handles only the plain ones.
TEST(dispatcher, names_match_exactly_or_are_declined) {
  for (const char* name : {"Get_version", "get_version ", " get_version", "", "GET_SHA256_HASH",
                           "get_sha256", "print_notebooks", "plugin:app|version", "copy-picture"})
    EXPECT_FALSE(dispatch(name, json::object())) << '"' << name << '"';
}

TEST(dispatcher, tasks_ignore_their_arguments_and_answer_later) {
  for (const char* name : {"get_version", "get_changelog", "print_notebook"}) {
    // An empty object, an unknown key, an array and null: commands without parameters must not
    // reject any of these shapes.
    for (json args : {json::object(), json({{"x", 1}}), json::array({1, 2}), json(nullptr)}) {
      call_probe probe;
      auto c = probe.make(name, args);
      ASSERT_TRUE(velmora::app::dispatch_command(c));
      // Gives up the test's own share of the reply, so that the one kept by the task is what the
      // answer depends on.
      c.answer.reset();
      EXPECT_EQ(probe.current().count, 0) << "a task answers after the dispatcher returned";
      // Must come after the count is checked, since waiting lets the answer arrive.
      const auto& got = probe.wait();
      EXPECT_FALSE(got.ok);
      // The call carries no application here, so the print window cannot open;
      // the tests' site (VELMORA_SITE_URL) is a closed port on 127.0.0.1.
      if (std::string(name) == "print_notebook")
        EXPECT_EQ(got.value, "no application is running") << name << ' ' << args.dump();
      else
        EXPECT_EQ(got.value.get<std::string>().rfind(
                      "Erreur réseau : error sending request for url (http://127.0.0.1:1/", 0),
                  0u)
            << got.value;
    }
  }
}

// The first call moves a minimal data folder and must answer JSON true; the unknown key "extra" in
// it must do no harm. The call is then repeated with the same folders.
TEST(dispatcher, move_data_answers_true_or_the_commands_french_rejection) {
  velmora::testing::temp_dir dir;
  // As at start-up: the lock and config.json's folder.
  ASSERT_EQ(velmora::commands::guard_data_folder(dir / "config"), std::nullopt);
  std::filesystem::create_directories(dir / "src" / "pictures");
  std::filesystem::create_directories(dir / "target");
  // An empty data.sqlite is a database as SQLite starts one.
  std::ofstream(dir / "src" / "settings.json") << "{}";
  // Opening the stream and dropping it at once leaves a file of zero bytes.
  std::ofstream(dir / "src" / "data.sqlite");
  auto moved = dispatch("move_data", {{"srcFolder", (dir / "src").string()},
                                      {"targetFolder", (dir / "target").string()},
                                      {"extra", 1}});
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->ok) << moved->value;
  EXPECT_EQ(moved->value, true);
  // Looks at the disk as well, so that an answer of true without a move would fail.
  EXPECT_TRUE(std::filesystem::exists(dir / "target" / "pictures"));

  // After the first move the same request has to be refused, and the French text must tell the
  // user that nothing was moved. Only that sentence is checked, which leaves the reason before or
  // after it free to change.
  auto refused = dispatch("move_data", {{"srcFolder", (dir / "src").string()},
                                        {"targetFolder", (dir / "target").string()}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_NE(refused->value.get<std::string>().find("Rien n'a été déplacé."), std::string::npos)
      << refused->value;
}

// Digests are expected as upper-case hex. The third text is é as its two UTF-8 bytes C3 A9, so the
// hash must be taken over UTF-8 and not over characters or another encoding.
TEST(dispatcher, sha256_digest_vectors) {
  struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"\xC3\xA9", "4A99557E4033C3539DE2EB65472017CAD5F9557F7A0625A09F1C3F6E2BA69C4C"},
  };
  for (const auto& c : cases) {
    auto got = dispatch("get_sha256_hash", {{"strToHash", c.text}, {"unused", true}});
    ASSERT_TRUE(got);
    // A failed call would carry its error text in the same value, so the test stops here instead
    // of comparing that text with a digest.
    ASSERT_TRUE(got->ok);
    std::string digest = got->value.get<std::string>();
    EXPECT_EQ(digest, c.digest) << c.text;
  }
}

TEST(dispatcher, picture_listing_gives_names_in_folder_order_or_an_error_line) {
  velmora::testing::temp_dir dir;
  auto empty = dispatch("get_all_pictures", {{"picturesPath", dir.path().string()}});
  ASSERT_TRUE(empty && empty->ok);
  // An empty folder gives an empty array, not null and not an error.
  EXPECT_EQ(empty->value, json::array());

  std::ofstream(dir / "a b.jpg") << "x";
  // Folders and dot files are listed like any other entry; the listing does not filter by kind or
  // by extension.
  std::filesystem::create_directory(dir / "sub");
  std::ofstream(dir / ".hidden") << "x";
  auto listed = dispatch("get_all_pictures", {{"picturesPath", dir.path().string()}});
  ASSERT_TRUE(listed && listed->ok);
  auto names = listed->value.get<std::vector<std::string>>();
  // The order of a directory's entries is up to the file system, so both sides are compared
  // sorted.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a b.jpg", "sub"}));

  // One path does not exist and the other is a file, not a folder. Both count as success with an
  // empty list, and the error goes to the stream as one line. The command is called directly here
  // because that lets the test pass its own stream.
  for (auto missing : {dir / "missing", dir / "a b.jpg"}) {
    std::ostringstream out;
    auto none = velmora::commands::get_all_pictures(missing.string(), out);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const std::string line = out.str();
    // Only the start is compared, as the system's error code differs between the two paths.
    EXPECT_EQ(line.rfind("Error Os { code: ", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  }
}

TEST(dispatcher, a_name_that_is_not_utf8_rejects_the_listing) {
  velmora::testing::temp_dir dir;
  // The single byte E9 is é in Latin-1. In UTF-8 it would open a three-byte sequence, but a dot
  // follows, so the name is invalid. It needs a file system that takes arbitrary bytes in names,
  // as Linux ones commonly do.
  std::ofstream(dir / "caf\xE9.jpg") << "x";
  auto got = dispatch("get_all_pictures", {{"picturesPath", dir.path().string()}});
  ASSERT_TRUE(got);
  // Unlike a folder that cannot be read, one such name rejects the whole call instead of being
  // skipped or altered.
  EXPECT_FALSE(got->ok);
  EXPECT_NE(got->value.get<std::string>().find("not valid UTF-8"), std::string::npos);
}

TEST(dispatcher, copy_picture_without_resizing_copies_the_file) {
  velmora::testing::temp_dir dir;
  // The content is no valid PNG, so the copy succeeds only if nothing tries to decode it when
  // resize is false.
  std::ofstream(dir / "src.png", std::ios::binary) << "not really a picture";
  auto got = dispatch("copy_picture", {{"src", (dir / "src.png").string()},
                                       {"dest", (dir / "dest.png").string()},
                                       {"resize", false}});
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok) << got->value;
  EXPECT_EQ(got->value, true);
  // The text written above is 20 characters long, so the whole file must have arrived.
  EXPECT_EQ(std::filesystem::file_size(dir / "dest.png"), 20u);
}
