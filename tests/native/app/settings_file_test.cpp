// settings.json written by several windows of Velmora at once: each merges
// the settings it changed into the file as it stands, under the data folder's
// lock, and nothing is written over a file that cannot be read.
#include "commands/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using velmora::commands::merge_settings_file;
using velmora::testing::temp_dir;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SettingsFile, MergesTheChangesIntoTheFileAsItStandsKeepingItsOrder) {
  temp_dir folder;
  // What another window stored after this one read the file: a password.
  write_text(
      folder / "settings.json",
      "\xEF\xBB\xBF{\"schoolName\": \"École\", \"password\": \"AB12\", \"help\": {\"a\": false}, "
      "\"printModel\": \"list-by-domain\", \"mine\": 1}");
  auto changes = ordered_json::parse(
      R"({"schoolName": "École du Parc", "help": {"b": false}, "mine": null, "lastUpdateCheck": 1765880000000})");
  auto stored = merge_settings_file(folder.path().string(), changes, ordered_json::object());
  ASSERT_TRUE(stored) << stored.error().message;
  const std::string expected =
      "{\n  \"schoolName\": \"École du Parc\",\n  \"password\": \"AB12\",\n  \"help\": {\n    "
      "\"a\": "
      "false,\n    \"b\": false\n  },\n  \"printModel\": \"list-by-domain\",\n  "
      "\"lastUpdateCheck\": "
      "1765880000000\n}";
  EXPECT_EQ(read_text(folder / "settings.json"), expected);
  EXPECT_EQ(stored->dump(2), expected);
}

TEST(SettingsFile, TakesTheWindowsWholeSettingsWhenThereIsNoFile) {
  temp_dir folder;
  auto stored = merge_settings_file(
      folder.path().string(), ordered_json::parse(R"({"showCover": false})"),
      ordered_json::parse(R"({"schoolName": "É", "showCover": true, "help": {}})"));
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(read_text(folder / "settings.json"),
            "{\n  \"schoolName\": \"É\",\n  \"showCover\": false,\n  \"help\": {}\n}");
}

// A file that cannot be read is left exactly as it is, and the teacher is
// told in French that nothing was saved.
TEST(SettingsFile, WritesNothingOverAFileItCannotRead) {
  struct unreadable {
    const char* what;
    std::string content;
  };
  const std::vector<unreadable> cases{
      {"broken JSON", "{\"schoolName\": "},
      {"a list", "[1, 2]"},
      {"null", "null"},
      {"too large",
       "{\"x\": \"" + std::string(velmora::commands::max_settings_file_bytes, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir folder;
    write_text(folder / "settings.json", c.content);
    auto stored = merge_settings_file(folder.path().string(), ordered_json::parse(R"({"a": 1})"),
                                      ordered_json::object());
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().message.find("les paramètres n'ont pas été enregistrés"),
              std::string::npos);
    EXPECT_EQ(read_text(folder / "settings.json"), c.content);
  }
  // A named pipe in its place is refused at once, not waited on.
  temp_dir folder;
  ASSERT_EQ(::mkfifo((folder / "settings.json").c_str(), 0600), 0);
  auto stored = merge_settings_file(folder.path().string(), ordered_json::parse(R"({"a": 1})"),
                                    ordered_json::object());
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().message.find("n'est pas un fichier ordinaire"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(folder / "settings.json"));
}

// Several processes, as several windows are, each storing settings of its
// own again and again: every one of them is in the file at the end. Without
// the lock, a merge that read the file before another's write would put the
// older content back.
TEST(SettingsFile, WindowsWritingAtOnceLoseNothingOfEachOther) {
  temp_dir folder;
  write_text(folder / "settings.json", "{\"schoolName\": \"École\"}");
  constexpr int writers = 6;
  constexpr int rounds = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int r = 0; r < rounds; ++r) {
        ordered_json changes = {{"w" + std::to_string(w) + "_" + std::to_string(r), r}};
        if (!merge_settings_file(folder.path().string(), changes, ordered_json::object()))
          ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto stored = ordered_json::parse(read_text(folder / "settings.json"));
  EXPECT_EQ(stored.size(), 1u + writers * rounds);
  EXPECT_EQ(stored["schoolName"], "École");
}

}  // namespace
