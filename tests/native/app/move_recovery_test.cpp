// A program killed at any instant of a data-folder move, then started
// again: the start-up finishes or undoes the move, and every setting,
// picture and committed result is in one folder, the one config.json names.
#include "commands/move_recovery.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "app/data_folder_fixture.hpp"
#include "commands/data_folder_guard.hpp"
#include "commands/move_data.hpp"
#include "temp_dir.hpp"

using namespace velmora::testing;
using velmora::commands::configured_data_folder;
using velmora::commands::recover_move;
using velmora::commands::recovery_outcome;

namespace {

struct folders {
  velmora::testing::temp_dir dir;
  fs::path src = dir / "Mes données";
  fs::path target = dir / "Clé USB";
  fs::path config = dir / "config";
};

// How the move found the folders.
struct kill_case {
  const char* what;
  bool target_has_own_entries;
  // The database is still held open by a connection of the moving process
  // (a page that did not close it), so its companion files move too.
  bool connection_open;
};

void prepare(folders& f, const kill_case& c) {
  write_folder_left_by_a_killed_run(f.src);
  if (c.target_has_own_entries)
    fill_target(f.target);
  else
    fs::create_directories(f.target);
  config_naming(f.config, f.src);
}

// Runs the move in a child that SIGKILLs itself after step `kill_at`
// (counted from 1); answers whether the kill came before the move ended.
bool move_killed_at(const folders& f, const kill_case& c, int kill_at) {
  pid_t child = ::fork();
  if (child == 0) {
    sqlite3* held = nullptr;
    if (c.connection_open) {
      sqlite3_open((f.src / "data.sqlite").c_str(), &held);
      sqlite3_exec(held, "SELECT count(*) FROM result", nullptr, nullptr, nullptr);
    }
    int steps = 0;
    auto options = options_in(f.config);
    options.after_step = [&](std::string_view) {
      if (++steps == kill_at) ::raise(SIGKILL);
    };
    auto moved = velmora::commands::move_data(f.src.string(), f.target.string(), options);
    ::_exit(moved ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the move itself failed";
  return false;
}

// The teacher's data whole in the folder that config.json names, nothing
// of it in the other one, the target's own entries as the outcome wants
// them, and no journal.
void expect_whole(const folders& f, const std::map<std::string, std::string>& target_before,
                  const std::string& where) {
  auto named = configured_data_folder(f.config);
  ASSERT_TRUE(named) << where;
  const fs::path data(*named);
  ASSERT_TRUE(data == f.src || data == f.target) << where << ": " << *named;
  EXPECT_FALSE(fs::exists(f.config / "data-move.json")) << where;
  EXPECT_EQ(read_file(data / "settings.json"), school_settings) << where;
  EXPECT_EQ(read_file(data / "pictures" / "cubes.jpg"), "picture bytes") << where;
  // Inès was only in the -wal file before the move.
  EXPECT_EQ(pupils_in(data / "data.sqlite"), "Léa,Noé,Inès") << where;
  if (data == f.target) {
    EXPECT_EQ(snapshot(f.src),
              (std::map<std::string, std::string>{{"notes.txt", "not part of the data"}}))
        << where;
    EXPECT_FALSE(fs::exists(f.target / "pictures" / "old.jpg")) << where;
    EXPECT_FALSE(has_aside_folder(f.target)) << where;
  } else {
    EXPECT_EQ(snapshot(f.target), target_before) << where << ": the target's own entries back";
  }
}

}  // namespace

TEST(move_recovery, a_move_killed_after_any_step_is_finished_or_undone_at_the_next_start) {
  const kill_case cases[] = {
      {"into an empty folder", false, false},
      {"over the target's own entries", true, false},
      {"with the database still open", true, true},
  };
  for (const auto& c : cases) {
    int finished = 0, undone = 0;
    for (int kill_at = 1;; ++kill_at) {
      const std::string where =
          std::string(c.what) + ", killed after step " + std::to_string(kill_at);
      folders f;
      prepare(f, c);
      auto target_before = snapshot(f.target);
      const bool killed = move_killed_at(f, c, kill_at);

      auto recovered = recover_move(f.config);
      ASSERT_TRUE(recovered) << where << ": " << recovered.error().message;
      if (!killed) {
        EXPECT_EQ(*recovered, recovery_outcome::nothing_recorded) << where;
        expect_whole(f, target_before, where);
        EXPECT_EQ(configured_data_folder(f.config), f.target.string()) << where;
        break;
      }
      ++(*recovered == recovery_outcome::finished ? finished : undone);
      expect_whole(f, target_before, where);
    }
    // The journal, the renames, config.json, the deletion of what was set
    // aside: killed before config.json is rewritten the move is undone,
    // after it finished.
    EXPECT_GE(undone, c.target_has_own_entries ? 8 : 3) << c.what;
    EXPECT_GE(finished, 1) << c.what;
  }
}

TEST(move_recovery, an_undo_killed_in_its_turn_is_taken_up_again) {
  const kill_case over_own{"over the target's own entries", true, false};
  for (int kill_at : {4, 7, 9}) {  // after set-asides, midway, after most renames
    for (int undo_renames = 1; undo_renames <= 3; ++undo_renames) {
      const std::string where = "move killed after step " + std::to_string(kill_at) +
                                ", undo killed after rename " + std::to_string(undo_renames);
      folders f;
      prepare(f, over_own);
      auto target_before = snapshot(f.target);
      ASSERT_TRUE(move_killed_at(f, over_own, kill_at)) << where;
      pid_t child = ::fork();
      if (child == 0) {
        int renames = 0;
        // Killed in its middle, the recovery gives no answer to look at.
        (void)recover_move(f.config, [&](const std::string& from, const std::string& to) {
          int code = velmora::commands::system_rename(from, to);
          if (++renames == undo_renames) ::raise(SIGKILL);
          return code;
        });
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      auto recovered = recover_move(f.config);
      ASSERT_TRUE(recovered) << where << ": " << recovered.error().message;
      expect_whole(f, target_before, where);
    }
  }
}

TEST(move_recovery, a_move_that_can_be_neither_finished_nor_undone_keeps_everything) {
  // Killed once settings.json and the database had moved; then the target's
  // disk is gone.
  folders f;
  prepare(f, {"into an empty folder", false, false});
  ASSERT_TRUE(move_killed_at(f, {"", false, false}, 3));
  ASSERT_TRUE(fs::exists(f.target / "data.sqlite"));
  const fs::path unplugged = f.dir / "unplugged";
  fs::rename(f.target, unplugged);
  auto src_before = snapshot(f.src);

  auto recovered = recover_move(f.config);
  ASSERT_FALSE(recovered);
  const std::string& text = recovered.error().message;
  EXPECT_NE(text.find("« " + f.src.string() + " »"), std::string::npos) << text;
  EXPECT_NE(text.find("« " + f.target.string() + " »"), std::string::npos) << text;
  EXPECT_NE(text.find("n'a pu être ni terminé ni annulé"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(f.config / "data-move.json")) << "the journal stays for the next start";
  EXPECT_EQ(snapshot(f.src), src_before) << "nothing created or deleted";
  EXPECT_EQ(configured_data_folder(f.config), f.src.string());

  // The start-up's guard keeps both folders' databases closed meanwhile, so
  // no empty database is made where the moved one is missing.
  auto refusal = velmora::commands::guard_data_folder(f.config);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->cause, "move-stuck");
  EXPECT_EQ(refusal->source, f.src.string());
  EXPECT_EQ(refusal->target, f.target.string());
  EXPECT_EQ(refusal->detail, text);
  for (const auto& folder : {f.src, f.target}) {
    auto refused = velmora::commands::may_open_database((folder / "data.sqlite").string());
    ASSERT_FALSE(refused) << folder;
    EXPECT_NE(refused.error().message.find("n'est pas terminé"), std::string::npos)
        << refused.error().message;
  }
  EXPECT_TRUE(velmora::commands::may_open_database((f.dir / "elsewhere" / "data.sqlite").string()));
  EXPECT_FALSE(fs::exists(f.src / "data.sqlite"));

  // The disk comes back: the next start undoes the move.
  fs::rename(unplugged, f.target);
  ASSERT_EQ(velmora::commands::guard_data_folder(f.config), std::nullopt);
  expect_whole(f, {}, "after the disk came back");
  EXPECT_TRUE(velmora::commands::may_open_database((f.src / "data.sqlite").string()));
}

TEST(move_recovery, a_move_under_the_guard_keeps_the_source_closed_for_this_run) {
  folders f;
  prepare(f, {"into an empty folder", false, false});
  ASSERT_EQ(velmora::commands::guard_data_folder(f.config), std::nullopt);
  auto moved = velmora::commands::move_data_under_guard(f.src.string(), f.target.string());
  ASSERT_TRUE(moved) << moved.error().message;
  expect_whole(f, {}, "after the move");
  auto refused = velmora::commands::may_open_database((f.src / "data.sqlite").string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("relancez Velmora"), std::string::npos)
      << refused.error().message;
  EXPECT_TRUE(velmora::commands::may_open_database((f.target / "data.sqlite").string()));
}

TEST(move_recovery, moving_again_after_a_killed_move_keeps_the_settings_that_had_moved) {
  // Killed once settings.json alone had moved (step 1 the journal, 2 its
  // rename): the teacher's settings are in the target, and the target holds
  // nothing else. Once the start-up has undone the move, moving again to the
  // same folder must not take that settings.json for one of the target's own,
  // set it aside and delete it.
  folders f;
  prepare(f, {"into an empty folder", false, false});
  ASSERT_TRUE(move_killed_at(f, {"", false, false}, 2));
  ASSERT_EQ(read_file(f.target / "settings.json"), school_settings);
  ASSERT_FALSE(fs::exists(f.src / "settings.json"));

  // While the journal stands (another window kept the start-up from putting
  // the folders in order), any new move is refused and touches nothing.
  const auto before = snapshot(f.dir.path());
  for (const fs::path& target : {f.target, f.dir / "Autre clé"}) {
    fs::create_directories(target);
    auto refused = velmora::commands::move_data(f.src.string(), target.string(), options_in(f.config));
    ASSERT_FALSE(refused) << target;
    EXPECT_NE(refused.error().message.find("Un déplacement précédent des données n'est pas terminé"),
              std::string::npos)
        << refused.error().message;
  }
  fs::remove(f.dir / "Autre clé");
  EXPECT_EQ(snapshot(f.dir.path()), before);

  ASSERT_TRUE(recover_move(f.config));
  expect_whole(f, {}, "after the start-up");
  auto moved = velmora::commands::move_data(f.src.string(), f.target.string(), options_in(f.config));
  ASSERT_TRUE(moved) << moved.error().message;
  expect_whole(f, {}, "moved again");
  EXPECT_EQ(configured_data_folder(f.config), f.target.string());
}
