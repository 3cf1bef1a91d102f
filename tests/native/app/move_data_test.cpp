/*
 * Runs whole moves of a data folder on real files in temporary folders and compares the trees
 * before and after. A typical test builds a source, a target and a configuration folder whose
 * config.json names the source, calls move_data, then reads back the files, the message and the
 * pupils in the database. A move that is refused or fails must leave the snapshots equal, so they
 * are taken after the last change to the folders and just before the call. The lock tests open the
 * same lock file several times to play several windows, and one forks to play a second program.
 */
#include "commands/move_data.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/data_folder_fixture.hpp"
#include "commands/data_folder_guard.hpp"
#include "commands/instance_lock.hpp"
#include "temp_dir.hpp"

using namespace velmora::testing;
using velmora::commands::configured_data_folder;
using velmora::commands::instance_lock;
using velmora::commands::move_data;

TEST(move_data, moves_the_five_entries_and_the_target_reopens_every_change) {
  velmora::testing::temp_dir dir;
  data_folder src(dir / "Mes données");
  ASSERT_GT(fs::file_size(src.path / "data.sqlite-wal"), 0u) << "the changes wait in the log";
  fs::path target = dir / "Clé USB";
  fill_target(target);
  // A link named "pictures" in the target is replaced, never followed.
  fs::remove_all(target / "pictures");
  // The photo lies outside the target, behind the link made next. If the move wrote or deleted
  // through that link, this file would change, and the read at the end of the checks would show
  // it.
  write_file(dir / "elsewhere" / "precious.jpg", "not the target's");
  fs::create_directory_symlink(dir / "elsewhere", target / "pictures");
  fs::path config = config_naming(dir / "config", src.path);

  auto moved = move_data(src.path.string(), target.string(), options_in(config));
  ASSERT_TRUE(moved) << moved.error().message;

  EXPECT_EQ(snapshot(src.path),
            (std::map<std::string, std::string>{{"notes.txt", "not part of the data"}}));
  auto in_target = snapshot(target);
  // Looking up a missing name with [] would insert it and raise the size checked below, so names
  // expected to be absent are asked for with count() instead.
  EXPECT_EQ(in_target["settings.json"], school_settings);
  EXPECT_EQ(in_target["pictures"], "folder");
  EXPECT_EQ(in_target["pictures/cubes.jpg"], "picture bytes");
  EXPECT_EQ(in_target["keep.txt"], "the target's own file");
  EXPECT_EQ(in_target.count("pictures/old.jpg"), 0u);
  EXPECT_EQ(in_target.count("data.sqlite-shm"), 1u) << "the open connection keeps its files";
  // The seven are settings.json, data.sqlite with its -wal and -shm, pictures, pictures/cubes.jpg
  // and keep.txt. An aside folder left in the target would make it eight or more.
  EXPECT_EQ(in_target.size(), 7u) << "nothing set aside is left behind";
  EXPECT_EQ(read_file(dir / "elsewhere" / "precious.jpg"), "not the target's");
  // config.json names the target, in the settings store's own form, and the
  // journal is gone.
  EXPECT_EQ(read_file(config / "config.json"), R"({"dataPath":")" + target.string() + R"("})");
  EXPECT_FALSE(fs::exists(config / "data-move.json"));

  // A connection that stayed open follows its files, so a result saved after
  // the move lands in the target too; ending without a checkpoint, as a
  // relaunch may, leaves the changes in the moved log.
  src.connection.exec("INSERT INTO result VALUES ('Malo')");
  // The connection is closed before pupils_in opens the moved database, so Malo has to be read
  // back from the files in the target. The handle dangles after the close, hence the null, which
  // sqlite3_close accepts as a no-op.
  sqlite3_close(src.connection.handle);
  src.connection.handle = nullptr;
  EXPECT_FALSE(fs::exists(src.path / "data.sqlite")) << "no empty database in the old folder";
  EXPECT_EQ(pupils_in(target / "data.sqlite"), "Léa,Noé,Inès,Malo");
}

TEST(move_data, a_database_nobody_holds_open_moves_as_one_file_with_every_result) {
  velmora::testing::temp_dir dir;
  write_folder_left_by_a_killed_run(dir / "data");
  fs::create_directories(dir / "target");
  fs::path config = config_naming(dir / "config", dir / "data");

  ASSERT_TRUE(move_data((dir / "data").string(), (dir / "target").string(), options_in(config)));
  EXPECT_FALSE(fs::exists(dir / "target" / "data.sqlite-wal")) << "the log was written in";
  EXPECT_FALSE(fs::exists(dir / "target" / "data.sqlite-shm"));
  EXPECT_EQ(pupils_in(dir / "target" / "data.sqlite"), "Léa,Noé,Inès");
}

TEST(move_data, a_data_folder_without_pictures_moves_and_takes_the_targets_pictures_away) {
  // A folder taken with "Utiliser" has no pictures until the first import.
  velmora::testing::temp_dir dir;
  write_file(dir / "data" / "settings.json", school_settings);
  {
    // The connection lives only in this block, so it is gone before move_data runs and the
    // database is one that nobody holds open.
    database connection(dir / "data" / "data.sqlite");
    write_results(connection);
  }
  fill_target(dir / "target");
  fs::path config = config_naming(dir / "config", dir / "data");

  auto moved = move_data((dir / "data").string(), (dir / "target").string(), options_in(config));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(snapshot(dir / "data"), (std::map<std::string, std::string>{}));
  auto in_target = snapshot(dir / "target");
  EXPECT_EQ(in_target["settings.json"], school_settings);
  EXPECT_EQ(in_target.count("pictures"), 0u) << "the target's own pictures were replaced";
  EXPECT_EQ(in_target.count("data.sqlite-wal"), 0u) << "nor is its own log left beside";
  EXPECT_EQ(pupils_in(dir / "target" / "data.sqlite"), "Léa,Noé,Inès");
  EXPECT_EQ(configured_data_folder(config), (dir / "target").string());
}

// Each case pairs a source and a target with a piece of the message the refusal must show. One
// snapshot of the whole temporary folder, configuration included, serves every case, since none
// may change anything.
TEST(move_data, refuses_a_move_that_cannot_succeed_and_touches_nothing) {
  velmora::testing::temp_dir dir;
  // The extra level gives the source a parent inside the temporary folder, which a case below uses
  // as a target that contains the source.
  data_folder src(dir / "outer" / "data");
  fs::path target = dir / "target";
  fill_target(target);
  fs::create_directories(src.path / "inside");
  fs::create_directory_symlink(src.path, dir / "link-to-data");
  fs::create_directories(dir / "no-settings");
  write_file(dir / "no-settings" / "data.sqlite", "");
  write_file(dir / "a-file", "");
  // Data folders whose entries are not all the data's own: a move takes
  // nothing else along.
  auto data_folder_with = [&](const char* name, const std::function<void(const fs::path&)>& spoil) {
    // Builds a folder that could be moved, then lets spoil break one thing in it, so the refusal
    // can come from that thing alone. The temporary database object is destroyed at the end of its
    // statement, before spoil replaces any file.
    const fs::path folder = dir / name;
    write_settings_and_pictures(folder);
    database(folder / "data.sqlite").exec("CREATE TABLE result(pupil TEXT)");
    spoil(folder);
    return folder.string();
  };
  write_file(dir / "photos" / "famille.jpg", "a family photo");
  const std::string pictures_link = data_folder_with("pictures-link", [&](const fs::path& f) {
    // The real folder has to go first, because a symbolic link cannot be created under a name that
    // is taken.
    fs::remove_all(f / "pictures");
    fs::create_directory_symlink(dir / "photos", f / "pictures");
  });
  const std::string settings_link = data_folder_with("settings-link", [&](const fs::path& f) {
    fs::remove(f / "settings.json");
    fs::create_symlink(dir / "a-file", f / "settings.json");
  });
  const std::string no_database = data_folder_with("no-database", [](const fs::path& f) {
    write_file(f / "data.sqlite", "a letter, not a database");
  });
  fs::path config = config_naming(dir / "config", src.path);

  const std::string s = src.path.string();
  struct {
    std::string src, target, says;
  } cases[] = {
      {s, s + "/.", "est déjà le répertoire des données"},
      {s, s + "/", "est déjà le répertoire des données"},
      {s, (dir / "outer" / ".." / "outer" / "data").string(), "est déjà le répertoire des données"},
      {s, (dir / "link-to-data").string(), "est déjà le répertoire des données"},
      {s, s + "/inside", "se trouve dans le répertoire des données"},
      {s, s + "/pictures", "se trouve dans le répertoire des données"},
      {s, (dir / "outer").string(), "se trouve dans le répertoire choisi"},
      {s, dir.path().string(), "se trouve dans le répertoire choisi"},
      {(dir / "no-settings").string(), target.string(), "ne contient pas « settings.json »"},
      {s, (dir / "missing").string(), "est inaccessible"},
      {s, (dir / "a-file").string(), "n'est pas un répertoire"},
      {(dir / "missing").string(), target.string(), "est inaccessible"},
      {pictures_link, target.string(), "pictures » est un lien symbolique"},
      {settings_link, target.string(), "settings.json » est un lien symbolique"},
      {no_database, target.string(), "data.sqlite » n'est pas une base de données SQLite"},
  };
  auto before = snapshot(dir.path());
  for (const auto& c : cases) {
    auto moved = move_data(c.src, c.target, options_in(config));
    // Stops at the first move that goes through, as the later cases count on the tree still being
    // the one in the snapshot.
    ASSERT_FALSE(moved) << c.src << " -> " << c.target;
    EXPECT_NE(moved.error().message.find(c.says), std::string::npos) << moved.error().message;
    EXPECT_NE(moved.error().message.find("Rien n'a été déplacé."), std::string::npos);
    EXPECT_EQ(snapshot(dir.path()), before) << c.src << " -> " << c.target;
  }
  EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès");
}

namespace {

// A data folder, an empty folder to move it to, and the lock file every
// window of Velmora holds beside config.json.
struct folders_with_lock {
  // Members are initialised in the order they are declared, and the later ones use the earlier:
  // target needs dir, config needs src and lock_file needs config. Destruction runs the other way,
  // so src ends before dir. Keep this order when adding a member.
  velmora::testing::temp_dir dir;
  data_folder src{dir / "data"};
  fs::path target = [this] {
    fs::create_directories(dir / "target");
    return dir / "target";
  }();
  fs::path config = config_naming(dir / "config", src.path);
  std::string lock_file = (config / velmora::commands::instance_lock_file_name).string();
};

}  // namespace

TEST(move_data, refuses_while_another_window_holds_the_lock_and_waits_for_none) {
  folders_with_lock f;
  auto& [dir, src, target, config, lock_file] = f;
  // Two opens of one file in the same process play two windows. This works because the hold
  // belongs to the opened lock and not to the process: other is refused the exclusive lock below
  // while mine shares it.
  auto mine = instance_lock::open(lock_file);
  auto other = instance_lock::open(lock_file);
  ASSERT_TRUE(mine && other);
  ASSERT_TRUE(mine->wait_shared());
  ASSERT_TRUE(other->wait_shared());
  auto before = snapshot(dir.path());

  auto options = options_in(config);
  // The move works with the very lock this window already holds, passed as a pointer, so mine has
  // to outlive the call.
  options.lock = &*mine;
  auto moved = move_data(src.path.string(), (dir / "target").string(), options);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().message.find("Velmora est ouvert dans une autre fenêtre"),
            std::string::npos)
      << moved.error().message;
  EXPECT_EQ(snapshot(dir.path()), before);
  // The refusal kept this window's shared lock: the other window still
  // cannot take it alone.
  EXPECT_FALSE(other->try_exclusive());

  // Once the other window is gone the move goes through, and leaves the
  // lock shared again.
  *other = std::move(instance_lock::open(lock_file)).value();
  // The reopened lock in other has not locked anything yet, so mine is the sole holder and the
  // move can take the file alone.
  ASSERT_TRUE(move_data(src.path.string(), (dir / "target").string(), options));
  auto later = instance_lock::open(lock_file);
  // wait_shared would block here if the move had kept its exclusive lock. The refused
  // try_exclusive that follows then shows that mine still holds its share.
  ASSERT_TRUE(later->wait_shared());
  EXPECT_FALSE(later->try_exclusive());
}

TEST(move_data, refuses_once_the_lock_file_was_deleted_by_hand_since_the_window_opened) {
  // A window opened, then velmora.lock deleted, and a second window started:
  // it locks a new file, which the first window's lock never meets.
  folders_with_lock f;
  auto& [dir, src, target, config, lock_file] = f;
  auto first = instance_lock::open(lock_file);
  ASSERT_TRUE(first && first->wait_shared());
  // Deleting removes the name, while first keeps the old file open with its lock on it. The next
  // open creates a new file under the same name, so first and second both hold a lock and never
  // conflict.
  fs::remove(lock_file);
  auto second = instance_lock::open(lock_file);
  ASSERT_TRUE(second && second->wait_shared());
  auto before = snapshot(dir.path());

  auto options = options_in(config);
  options.lock = &*first;
  auto moved = move_data(src.path.string(), (dir / "target").string(), options);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().message.find("« " + lock_file + " » a été effacé ou remplacé"),
            std::string::npos)
      << moved.error().message;
  EXPECT_NE(moved.error().message.find("Rien n'a été déplacé."), std::string::npos);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(move_data, a_program_starting_during_a_move_waits_for_its_end) {
  velmora::testing::temp_dir dir;
  const std::string lock_file = (dir / "velmora.lock").string();
  auto mover = instance_lock::open(lock_file);
  ASSERT_TRUE(mover && mover->wait_shared() && mover->try_exclusive());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child plays the program that starts. It leaves through _exit in every branch, so it never
  // runs the destructor of dir, which belongs to the parent's test.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto starting = instance_lock::open(lock_file);
    ::write(ready[1], "w", 1);
    // The exit status tells the parent what happened: 2 when the lock could not be opened or
    // taken, 1 when config.json did not yet read "moved", 0 when the wait lasted to the end of the
    // move.
    if (!starting || !starting->wait_shared()) ::_exit(2);
    // It reads config.json only once the move is over.
    ::_exit(read_file(dir / "config.json") == "moved" ? 0 : 1);
  }
  char c;
  // Waits for the child to have opened the lock file. It may not be waiting for the lock yet, but
  // that does no harm: config.json is written before the lock is loosened, so the child gets its
  // share after the write in either case.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  write_file(dir / "config.json", "moved");
  mover->back_to_shared();
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(move_data, refuses_a_target_on_another_file_system) {
  velmora::testing::temp_dir dir;
  data_folder src(dir / "data");
  fs::path target = dir / "other-disk";
  fs::create_directories(target);
  if (::mount("velmora-test", target.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs at " << target << " (" << std::strerror(errno)
                 << "): this case needs root";
  // Declared after dir, so it is destroyed first and the mount is gone before the temporary folder
  // is cleaned up. This also holds when an ASSERT leaves the test early, and MNT_DETACH detaches
  // the mount even if something still uses it.
  struct unmount_at_end {
    fs::path at;
    ~unmount_at_end() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{target};
  // Filled after the mount, since files written earlier would be hidden under the tmpfs.
  fill_target(target);
  auto src_before = snapshot(src.path);
  auto target_before = snapshot(target);
  fs::path config = config_naming(dir / "config", src.path);

  auto moved = move_data(src.path.string(), target.string(), options_in(config));
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().message.find("autre disque"), std::string::npos) << moved.error().message;
  EXPECT_EQ(snapshot(src.path), src_before);
  EXPECT_EQ(snapshot(target), target_before) << "the target's own entries stay";
  EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès");
}

TEST(move_data, a_rename_or_config_write_that_fails_undoes_everything_before_it) {
  // Five renames set the target's own entries aside, five move the data.
  int renames = 0;
  {
    velmora::testing::temp_dir dir;
    data_folder src(dir / "data");
    fill_target(dir / "target");
    auto options = options_in(config_naming(dir / "config", src.path));
    // Counts the renames of a move that succeeds. The loop below takes this number as its limit,
    // so it follows any change in how many renames a move makes once the check for ten is updated.
    options.rename = [&](const std::string& from, const std::string& to) {
      ++renames;
      return velmora::commands::system_rename(from, to);
    };
    ASSERT_TRUE(move_data(src.path.string(), (dir / "target").string(), options));
  }
  ASSERT_EQ(renames, 10);

  // Each rename fails once in turn; the last case is config.json that can
  // no longer be written (a folder stands in its place).
  for (int failing = 0; failing <= renames; ++failing) {
    // Fresh folders for every round, so one failed undo cannot spoil the next. With failing at 7,
    // five entries have been set aside and two moved when the eighth rename returns EIO, and seven
    // renames have to be undone.
    velmora::testing::temp_dir dir;
    data_folder src(dir / "data");
    fs::path target = dir / "target";
    fill_target(target);
    fs::path config = config_naming(dir / "config", src.path);
    if (failing == renames) {
      fs::remove(config / "config.json");
      fs::create_directories(config / "config.json");
    }
    auto src_before = snapshot(src.path);
    auto target_before = snapshot(target);
    auto config_before = snapshot(config);

    int call = 0;
    auto options = options_in(config);
    options.rename = [&](const std::string& from, const std::string& to) {
      // One call fails and the later ones go through, so the undo can rename the entries back. The
      // second condition matters in the last round: after ten renames that worked, the first
      // rename of the undo is call number 10, equal to failing, and would be made to fail too.
      return call++ == failing && failing < renames ? EIO
                                                    : velmora::commands::system_rename(from, to);
    };
    auto moved = move_data(src.path.string(), target.string(), options);
    ASSERT_FALSE(moved) << "rename " << failing;
    EXPECT_NE(moved.error().message.find("Rien n'a été déplacé."), std::string::npos)
        << moved.error().message;
    EXPECT_EQ(snapshot(src.path), src_before) << "rename " << failing;
    EXPECT_EQ(snapshot(target), target_before) << "rename " << failing;
    EXPECT_EQ(snapshot(config), config_before) << "config.json unchanged, no journal left";
    EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès") << "rename " << failing;
  }
}
