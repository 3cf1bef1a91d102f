#include "core/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Sets the process's mask for one test and puts the old one back.
struct scoped_umask {
  mode_t old;
  explicit scoped_umask(mode_t mask) : old(::umask(mask)) {}
  ~scoped_umask() { ::umask(old); }
};

}  // namespace

TEST(write_file_atomically, concurrent_writes_never_open_a_file_created_elsewhere_to_others) {
  velmora::testing::temp_dir dir;
  scoped_umask mask(022);
  std::atomic<bool> writing{true};
  std::atomic<int> open_to_others{0}, failed{0};

  // Other threads keep creating files, as the SQL and picture workers do;
  // each must get the mode the mask gives, 0644.
  std::vector<std::thread> creators;
  for (int t = 0; t < 4; ++t)
    creators.emplace_back([&, t] {
      const std::string name = (dir / ("created-" + std::to_string(t))).string();
      while (writing) {
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        struct stat info {};
        ::fstat(fd, &info);
        if (info.st_mode & 022) ++open_to_others;
        ::close(fd);
        ::unlink(name.c_str());
      }
    });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const auto file = dir / ("written-" + std::to_string(t) + "-" + std::to_string(i));
        if (!velmora::core::write_file_atomically(file.string(), "{}")) ++failed;
        struct stat info {};
        ::stat(file.c_str(), &info);
        if ((info.st_mode & 0777) != 0644) ++open_to_others;
      }
    });
  for (auto& w : writers) w.join();
  writing = false;
  for (auto& c : creators) c.join();

  EXPECT_EQ(failed, 0);
  EXPECT_EQ(open_to_others, 0);
  EXPECT_EQ(::umask(022), 022);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(e.path().filename().string().rfind("written-", 0), 0u) << e.path();
  }
  EXPECT_EQ(files, 800u);
}

TEST(write_file_atomically, leftovers_of_interrupted_writes_of_the_file_go_with_the_next_write) {
  velmora::testing::temp_dir dir;
  const auto file = dir / "settings.json";
  // What a program killed in the middle of a write leaves, and files that
  // only look like it.
  const char* leftovers[] = {".settings.json.Ab3dE9", ".settings.json.zzzzzz"};
  const char* others[] = {".settings.json.abc",       ".settings.json.abcdefg",
                          "settings.json.abcdef",     ".settings.json.ab-def",
                          ".settings.jsonXabcdef",    ".config.json.abcdef",
                          ".settings.json.abcdef.bak"};
  // Leftovers are old: a file written a minute ago or more.
  const auto age = [](const fs::path& p) {
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(2));
  };
  for (const char* name : leftovers) {
    std::ofstream(dir / name) << "{\"half";
    age(dir / name);
  }
  for (const char* name : others) {
    std::ofstream(dir / name) << "keep";
    age(dir / name);
  }
  fs::create_directory(dir / ".settings.json.folder");
  fs::create_symlink(dir / "settings.json", dir / ".settings.json.linked");
  // One held by a write still going on, in another process say.
  const auto busy = dir / ".settings.json.B0syB0";
  int held = ::open(busy.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  age(busy);
  // One just created by another process that has not locked it yet.
  const auto fresh = dir / ".settings.json.FreSh1";
  std::ofstream(fresh) << "{";

  ASSERT_TRUE(velmora::core::write_file_atomically(file.string(), "{}"));
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const char* name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / ".settings.json.folder"));
  EXPECT_TRUE(fs::is_symlink(dir / ".settings.json.linked"));
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(fresh));
  ::close(held);
  ASSERT_TRUE(velmora::core::write_file_atomically(file.string(), "{\"a\":1}"));
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(fresh));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u + std::size(others) + 3u);
}

TEST(write_file_atomically, a_caller_alone_with_the_file_removes_even_fresh_leftovers) {
  // The start-up, holding the lock of every Velmora alone, knows that no
  // write of config.json is going on: a leftover of a write killed a moment
  // ago goes too, while one a writer still holds, and look-alikes, stay.
  velmora::testing::temp_dir dir;
  std::ofstream(dir / ".config.json.Ab3dE9") << "{\"half";
  std::ofstream(dir / ".config.json.abcdefg") << "keep";
  std::ofstream(dir / ".data-move.json.Ab3dE9") << "another file's";
  const auto busy = dir / ".config.json.B0syB0";
  int held = ::open(busy.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  using velmora::core::leftovers;
  velmora::core::remove_leftover_temporaries(dir.path().string(), "config.json", leftovers::old);
  EXPECT_TRUE(fs::exists(dir / ".config.json.Ab3dE9")) << "fresh: perhaps a write under way";
  velmora::core::remove_leftover_temporaries(dir.path().string(), "config.json",
                                             leftovers::any_age);
  EXPECT_FALSE(fs::exists(dir / ".config.json.Ab3dE9"));
  EXPECT_TRUE(fs::exists(dir / ".config.json.abcdefg"));
  EXPECT_TRUE(fs::exists(dir / ".data-move.json.Ab3dE9"));
  EXPECT_TRUE(fs::exists(busy));
  ::close(held);
}
