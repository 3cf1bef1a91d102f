// A disk that does not confirm a folder's renames: the move is not reported
// done, and nothing is lost. No disk here fails for real, so this test
// binary stands in for the C library's fsync and refuses it, with EIO, for
// the one folder a case names; every other call goes to the real fsync.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/data_folder_fixture.hpp"
#include "commands/move_data.hpp"
#include "commands/move_recovery.hpp"
#include "temp_dir.hpp"

using namespace velmora::testing;
using velmora::commands::configured_data_folder;
using velmora::commands::move_data;
using velmora::commands::recover_move;
using velmora::commands::recovery_outcome;

namespace {

std::mutex failing_mutex;
std::string failing_folder;  // empty: every fsync is the real one

std::string folder_of_descriptor(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
  return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

// Makes every fsync of `folder` fail while it lives.
struct failing_sync {
  explicit failing_sync(const fs::path& folder) {
    std::lock_guard guard(failing_mutex);
    failing_folder = fs::canonical(folder).string();
  }
  ~failing_sync() {
    std::lock_guard guard(failing_mutex);
    failing_folder.clear();
  }
};

}  // namespace

extern "C" int fsync(int fd) {
  using real_fsync = int (*)(int);
  static const auto real = reinterpret_cast<real_fsync>(::dlsym(RTLD_NEXT, "fsync"));
  {
    std::lock_guard guard(failing_mutex);
    if (!failing_folder.empty() && folder_of_descriptor(fd) == failing_folder) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd);
}

TEST(move_sync, a_folder_the_disk_does_not_flush_before_config_json_undoes_the_move) {
  for (const char* failing : {"source", "target", "aside"}) {
    velmora::testing::temp_dir dir;
    data_folder src(dir / "data");
    const fs::path target = dir / "target";
    fill_target(target);
    const fs::path config = config_naming(dir / "config", src.path);
    const auto src_before = snapshot(src.path);
    const auto target_before = snapshot(target);

    // The aside folder is made during the move: its fsync is refused through
    // the name it gets, found by the first rename into it.
    std::optional<failing_sync> refused;
    if (std::string(failing) == "source") refused.emplace(src.path);
    if (std::string(failing) == "target") refused.emplace(target);
    auto options = options_in(config);
    options.rename = [&](const std::string& from, const std::string& to) {
      int code = velmora::commands::system_rename(from, to);
      if (std::string(failing) == "aside" && !refused &&
          fs::path(to).parent_path().filename().string().rfind(".velmora-replaced-", 0) == 0)
        refused.emplace(fs::path(to).parent_path());
      return code;
    };
    auto moved = move_data(src.path.string(), target.string(), options);
    refused.reset();
    ASSERT_FALSE(moved) << failing;
    EXPECT_NE(moved.error().message.find("Le disque n'a pas confirmé l'écriture de"),
              std::string::npos)
        << moved.error().message;
    // Everything is back in the source. A disk that keeps failing does not
    // confirm the undo either: its journal then stays, and the next start
    // finds nothing left to put back.
    EXPECT_EQ(snapshot(src.path), src_before) << failing;
    EXPECT_EQ(snapshot(target), target_before) << failing;
    EXPECT_EQ(configured_data_folder(config), src.path.string()) << failing;
    auto recovered = recover_move(config);
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_FALSE(fs::exists(config / "data-move.json")) << failing;
    EXPECT_EQ(snapshot(src.path), src_before) << failing;
    EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès") << failing;
  }
}

TEST(move_sync, a_config_json_the_disk_does_not_confirm_keeps_the_journal_for_the_next_start) {
  velmora::testing::temp_dir dir;
  data_folder src(dir / "data");
  const fs::path target = dir / "target";
  fill_target(target);
  const fs::path config = config_naming(dir / "config", src.path);

  {
    // From the renames on: the journal itself is written before them.
    std::optional<failing_sync> refused;
    auto options = options_in(config);
    options.after_step = [&](std::string_view step) {
      if (step.rfind("rename ", 0) == 0 && !refused) refused.emplace(config);
    };
    auto moved = move_data(src.path.string(), target.string(), options);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().message.find("Relancez Velmora"), std::string::npos)
        << moved.error().message;
  }
  // config.json names the target, as it may after a power cut or not: the
  // journal stays, with what was set aside, so the next start can go either
  // way. Here it finishes.
  EXPECT_EQ(configured_data_folder(config), target.string());
  EXPECT_TRUE(fs::exists(config / "data-move.json"));
  EXPECT_TRUE(has_aside_folder(target));
  auto recovered = recover_move(config);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(*recovered, recovery_outcome::finished);
  EXPECT_FALSE(has_aside_folder(target));
  EXPECT_EQ(read_file(target / "settings.json"), school_settings);
  EXPECT_EQ(pupils_in(target / "data.sqlite"), "Léa,Noé,Inès");
}

TEST(move_sync, an_undo_the_disk_does_not_flush_keeps_the_journal) {
  // A move killed once settings.json had gone: the start-up puts it back, but
  // the disk does not confirm the source's entries.
  velmora::testing::temp_dir dir;
  write_folder_left_by_a_killed_run(dir / "data");
  const fs::path target = dir / "target";
  fs::create_directories(target);
  const fs::path config = config_naming(dir / "config", dir / "data");
  ASSERT_TRUE(velmora::commands::write_move_record(
      config,
      {(dir / "data").string(), target.string(), "", {}, {"settings.json", "data.sqlite"}}));
  fs::rename(dir / "data" / "settings.json", target / "settings.json");
  {
    failing_sync refused(dir / "data");
    auto recovered = recover_move(config);
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error().code, velmora::commands::move_stuck);
    EXPECT_NE(recovered.error().message.find("Le disque n'a pas confirmé"), std::string::npos)
        << recovered.error().message;
  }
  EXPECT_TRUE(fs::exists(config / "data-move.json"));
  auto recovered = recover_move(config);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(*recovered, recovery_outcome::undone);
  EXPECT_EQ(read_file(dir / "data" / "settings.json"), school_settings);
  EXPECT_FALSE(fs::exists(config / "data-move.json"));
}
