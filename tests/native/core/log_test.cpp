/*
 * Checks how a log line is written, when an old file is deleted for its size, and how set-up and
 * forwarding behave. The log belongs to the whole process: init_logging chooses the folder, file
 * and forwarder, and later log calls use them without being handed anything, so a test must set it
 * up before it logs. Results are read back from real files in a temporary folder.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "temp_dir.hpp"

using namespace velmora::core;

namespace {

// Opens the file afresh, so it sees only what the log has already passed to the system, not what
// might still sit in a buffer.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::filesystem::path& p, std::size_t n) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(n, 'x');
}

}  // namespace

TEST(log_line, formats_date_time_target_and_level_in_utc) {
  // 2026-12-16 08:01:33 UTC
  auto when = std::chrono::system_clock::from_time_t(1797408093);
  // The target keeps its own colons, and the formatted line has no newline; the file gets one
  // after it.
  EXPECT_EQ(format_log_line(when, "webview:ui/data/app-error.js:12:7", log_level::error, "Boom"),
            "[2026-12-16][08:01:33][webview:ui/data/app-error.js:12:7][ERROR] Boom");
  struct {
    log_level level;
    const char* name;
  } cases[] = {{log_level::trace, "TRACE"}, {log_level::debug, "DEBUG"}, {log_level::info, "INFO"},
               {log_level::warn, "WARN"}, {log_level::error, "ERROR"}};
  for (auto c : cases) EXPECT_EQ(log_level_name(c.level), c.name);
}

TEST(log_rotation, keeps_a_file_of_the_limit_and_deletes_a_larger_one) {
  velmora::testing::temp_dir dir;
  auto at_limit = dir / "at.log", over = dir / "over.log", missing = dir / "missing.log";
  // The limit itself is still allowed: 40000 bytes stay, and one byte more deletes the file. A
  // missing file counts as success, as on a first start.
  write_bytes(at_limit, 40000);
  write_bytes(over, 40001);
  ASSERT_TRUE(apply_log_rotation(at_limit));
  ASSERT_TRUE(apply_log_rotation(over));
  ASSERT_TRUE(apply_log_rotation(missing));
  EXPECT_EQ(std::filesystem::file_size(at_limit), 40000u);
  EXPECT_FALSE(std::filesystem::exists(over));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(logging, creates_missing_folders_appends_and_forwards_every_level) {
  velmora::testing::temp_dir dir;
  auto folder = dir / "state/deep/fr.velmora-app";
  // The forwarder fills this by reference, so it must outlive the log calls that reach it.
  std::vector<std::pair<log_level, std::string>> forwarded;
  {
    std::ofstream old(dir.path() / "unused");
  }
  ASSERT_TRUE(init_logging({.folder = folder,
                            .file_name = "Velmora.log",
                            .to_stdout = false,
                            .forward = [&](log_level l, const std::string& m) {
                              forwarded.emplace_back(l, m);
                              // Logging from the web-view target must not loop.
                              log(log_level::error, "loop", "again");
                            }}));
  log(log_level::trace, "velmora::shell", "a trace");
  log(log_level::error, "webview", "an error");
  std::string text = read(folder / "Velmora.log");
  EXPECT_NE(text.find("][velmora::shell][TRACE] a trace\n"), std::string::npos);
  EXPECT_NE(text.find("][webview][ERROR] an error\n"), std::string::npos);
  // The nested records reached the file but were not forwarded again.
  ASSERT_EQ(forwarded.size(), 2u);
  // Two outer calls give two entries, though each also logged a nested record. The forwarder gets
  // the bare message, without date, target or level.
  EXPECT_EQ(forwarded[1].first, log_level::error);
  EXPECT_EQ(forwarded[1].second, "an error");

  // A second set-up (a new start) appends to the same file.
  ASSERT_TRUE(init_logging({.folder = folder, .file_name = "Velmora.log", .to_stdout = false}));
  log(log_level::info, "velmora", "second start");
  text = read(folder / "Velmora.log");
  EXPECT_NE(text.find("a trace"), std::string::npos);
  EXPECT_NE(text.find("second start"), std::string::npos);
}

TEST(logging, fails_when_the_folder_cannot_be_created) {
  velmora::testing::temp_dir dir;
  // A regular file where a parent folder is needed makes creation fail whatever the user's rights,
  // even for root.
  std::ofstream(dir / "file") << "x";
  auto ok = init_logging({.folder = dir / "file/sub", .file_name = "Velmora.log"});
  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().message.find("log folder"), std::string::npos);
}
