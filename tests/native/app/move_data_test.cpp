#include "commands/move_data.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::commands::move_data;

namespace {

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below `folder`, links not followed: files with their content,
// folders and links by kind. The -shm file is SQLite's shared index, which
// any reader may rewrite: only its presence counts.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink())
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      entries[name] = "folder";
    else if (it->path().filename() == "data.sqlite-shm")
      entries[name] = "shm";
    else
      entries[name] = read_file(it->path());
  }
  return entries;
}

struct database {
  sqlite3* handle = nullptr;
  explicit database(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK) << path;
  }
  ~database() { sqlite3_close(handle); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    std::string value;
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  }
};

// A data folder as a running program leaves it: settings, pictures and a
// WAL database whose last changes are still in its -wal file, with the
// connection open.
struct data_folder {
  fs::path path;
  database connection;
  explicit data_folder(fs::path folder) : path(prepare(folder)), connection(path / "data.sqlite") {
    connection.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    connection.exec("CREATE TABLE result(pupil TEXT); INSERT INTO result VALUES ('Léa'), ('Noé');");
    connection.exec("INSERT INTO result VALUES ('Inès')");
  }
  static fs::path prepare(const fs::path& folder) {
    write_file(folder / "settings.json", R"({"schoolName": "École des Tilleuls"})");
    write_file(folder / "pictures" / "cubes.jpg", "picture bytes");
    write_file(folder / "notes.txt", "not part of the data");
    return folder;
  }
};

// The target's own entries of the five names, and one of its own that no
// move touches.
void fill_target(const fs::path& folder) {
  write_file(folder / "settings.json", "old settings");
  write_file(folder / "data.sqlite", "old database");
  write_file(folder / "data.sqlite-wal", "old log");
  write_file(folder / "data.sqlite-shm", "old index");
  write_file(folder / "pictures" / "old.jpg", "old picture");
  write_file(folder / "keep.txt", "the target's own file");
}

std::string pupils_in(const fs::path& database_file) {
  database reopened(database_file);
  return reopened.text("SELECT group_concat(pupil, ',') FROM result");
}

}  // namespace

TEST(move_data, moves_the_five_entries_and_the_target_reopens_every_change) {
  velmora::testing::temp_dir dir;
  data_folder src(dir / "Mes données");
  ASSERT_GT(fs::file_size(src.path / "data.sqlite-wal"), 0u) << "the changes wait in the log";
  fs::path target = dir / "Clé USB";
  fill_target(target);
  // A link named "pictures" in the target is replaced, never followed.
  fs::remove_all(target / "pictures");
  write_file(dir / "elsewhere" / "precious.jpg", "not the target's");
  fs::create_directory_symlink(dir / "elsewhere", target / "pictures");

  auto moved = move_data(src.path.string(), target.string());
  ASSERT_TRUE(moved) << moved.error().message;

  EXPECT_EQ(snapshot(src.path),
            (std::map<std::string, std::string>{{"notes.txt", "not part of the data"}}));
  auto in_target = snapshot(target);
  EXPECT_EQ(in_target["settings.json"], R"({"schoolName": "École des Tilleuls"})");
  EXPECT_EQ(in_target["pictures"], "folder");
  EXPECT_EQ(in_target["pictures/cubes.jpg"], "picture bytes");
  EXPECT_EQ(in_target["keep.txt"], "the target's own file");
  EXPECT_EQ(in_target.count("pictures/old.jpg"), 0u);
  EXPECT_EQ(in_target.count("data.sqlite-shm"), 1u);
  EXPECT_EQ(in_target.size(), 7u) << "nothing set aside is left behind";
  EXPECT_EQ(read_file(dir / "elsewhere" / "precious.jpg"), "not the target's");

  // The open connection follows its files, so a result saved after the move
  // lands in the target too; ending without a checkpoint, as a relaunch may,
  // leaves the changes in the moved log.
  src.connection.exec("INSERT INTO result VALUES ('Malo')");
  sqlite3_close(src.connection.handle);
  src.connection.handle = nullptr;
  EXPECT_FALSE(fs::exists(src.path / "data.sqlite")) << "no empty database in the old folder";
  EXPECT_EQ(pupils_in(target / "data.sqlite"), "Léa,Noé,Inès,Malo");
}

TEST(move_data, refuses_a_move_that_cannot_succeed_and_touches_nothing) {
  velmora::testing::temp_dir dir;
  data_folder src(dir / "outer" / "data");
  fs::path target = dir / "target";
  fill_target(target);
  fs::create_directories(src.path / "inside");
  fs::create_directory_symlink(src.path, dir / "link-to-data");
  fs::create_directories(dir / "no-pictures");
  write_file(dir / "no-pictures" / "settings.json", "{}");
  write_file(dir / "no-pictures" / "data.sqlite", "");
  write_file(dir / "a-file", "");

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
      {(dir / "no-pictures").string(), target.string(), "ne contient pas « pictures »"},
      {s, (dir / "missing").string(), "est inaccessible"},
      {s, (dir / "a-file").string(), "n'est pas un répertoire"},
      {(dir / "missing").string(), target.string(), "est inaccessible"},
  };
  auto before = snapshot(dir.path());
  for (const auto& c : cases) {
    auto moved = move_data(c.src, c.target);
    ASSERT_FALSE(moved) << c.src << " -> " << c.target;
    EXPECT_NE(moved.error().message.find(c.says), std::string::npos) << moved.error().message;
    EXPECT_NE(moved.error().message.find("Rien n'a été déplacé."), std::string::npos);
    EXPECT_EQ(snapshot(dir.path()), before) << c.src << " -> " << c.target;
  }
  EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès");
}

TEST(move_data, refuses_a_target_on_another_file_system) {
  velmora::testing::temp_dir dir;
  data_folder src(dir / "data");
  fs::path target = dir / "other-disk";
  fs::create_directories(target);
  if (::mount("velmora-test", target.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs at " << target << " (" << std::strerror(errno)
                 << "): this case needs root";
  struct unmount_at_end {
    fs::path at;
    ~unmount_at_end() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{target};
  fill_target(target);
  auto src_before = snapshot(src.path);
  auto target_before = snapshot(target);

  auto moved = move_data(src.path.string(), target.string());
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().message.find("autre disque"), std::string::npos) << moved.error().message;
  EXPECT_EQ(snapshot(src.path), src_before);
  EXPECT_EQ(snapshot(target), target_before) << "the target's own entries stay";
  EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès");
}

TEST(move_data, a_rename_that_fails_undoes_everything_before_it) {
  // Five renames set the target's own entries aside, five move the data.
  int renames = 0;
  {
    velmora::testing::temp_dir dir;
    data_folder src(dir / "data");
    fill_target(dir / "target");
    auto counting = [&](const std::string& from, const std::string& to) {
      ++renames;
      return velmora::commands::system_rename(from, to);
    };
    ASSERT_TRUE(move_data(src.path.string(), (dir / "target").string(), counting));
  }
  ASSERT_EQ(renames, 10);

  for (int failing = 0; failing < renames; ++failing) {
    velmora::testing::temp_dir dir;
    data_folder src(dir / "data");
    fs::path target = dir / "target";
    fill_target(target);
    auto src_before = snapshot(src.path);
    auto target_before = snapshot(target);

    int call = 0;
    auto failing_once = [&](const std::string& from, const std::string& to) {
      return call++ == failing ? EIO : velmora::commands::system_rename(from, to);
    };
    auto moved = move_data(src.path.string(), target.string(), failing_once);
    ASSERT_FALSE(moved) << "rename " << failing;
    EXPECT_NE(moved.error().message.find("Rien n'a été déplacé."), std::string::npos)
        << moved.error().message;
    EXPECT_EQ(snapshot(src.path), src_before) << "rename " << failing;
    EXPECT_EQ(snapshot(target), target_before) << "rename " << failing;
    EXPECT_EQ(pupils_in(src.path / "data.sqlite"), "Léa,Noé,Inès") << "rename " << failing;
  }
}
