// Data folders as the program leaves them, for the tests of the data-folder
// move and of its recovery: settings, pictures and a WAL database, a
// target with entries of its own, and what is in a folder.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "commands/move_data.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;
using commands::move_options;

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below `folder`, links not followed: files with their content,
// folders, links and special files (never opened) by kind. SQLite's own files are named by kind
// only: the -shm index is rewritten by any reader, and a checkpoint carries the log into the
// database; what they hold is read through SQLite instead.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = fs::relative(it->path(), folder).string();
    const std::string file = it->path().filename().string();
    if (it->is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "folder";
    } else if (!it->is_regular_file()) {
      entries[name] = "special file";
    } else {
      std::string content = read_file(it->path());
      if (file == "data.sqlite-shm")
        content = "index";
      else if (file == "data.sqlite" && content.rfind(std::string("SQLite format 3\0", 16), 0) == 0)
        content = "database";
      else if (file == "data.sqlite-wal" &&
               (content.empty() || content.rfind("\x37\x7f\x06\x82", 0) == 0 ||
                content.rfind("\x37\x7f\x06\x83", 0) == 0))
        content = "log";
      entries[name] = content;
    }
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
    if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  }
};

inline const char* const school_settings = R"({"schoolName": "École des Tilleuls"})";

inline void write_settings_and_pictures(const fs::path& folder) {
  write_file(folder / "settings.json", school_settings);
  write_file(folder / "pictures" / "cubes.jpg", "picture bytes");
  write_file(folder / "notes.txt", "not part of the data");
}

inline void write_results(database& connection) {
  connection.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  connection.exec("CREATE TABLE result(pupil TEXT); INSERT INTO result VALUES ('Léa'), ('Noé');");
  connection.exec("INSERT INTO result VALUES ('Inès')");
}

// A data folder as a running program leaves it: settings, pictures and a
// WAL database whose last changes are still in its -wal file, with the
// connection open.
struct data_folder {
  fs::path path;
  database connection;
  explicit data_folder(fs::path folder) : path(prepare(folder)), connection(path / "data.sqlite") {
    write_results(connection);
  }
  static fs::path prepare(const fs::path& folder) {
    write_settings_and_pictures(folder);
    return folder;
  }
};

// The same folder as a killed run leaves it: nobody holds the database
// open, and its last result is only in the -wal file. Written by a child
// process that ends without closing, so this process never opened it.
inline void write_folder_left_by_a_killed_run(const fs::path& folder) {
  write_settings_and_pictures(folder);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* handle = nullptr;
    sqlite3_open((folder / "data.sqlite").c_str(), &handle);
    sqlite3_exec(handle,
                 "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                 "CREATE TABLE result(pupil TEXT); INSERT INTO result VALUES ('Léa'), ('Noé');"
                 "INSERT INTO result VALUES ('Inès')",
                 nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_GT(fs::file_size(folder / "data.sqlite-wal"), 0u) << "the last result waits in the log";
}

// The target's own entries of the five names, and one of its own that no
// move touches.
inline void fill_target(const fs::path& folder) {
  write_file(folder / "settings.json", "old settings");
  write_file(folder / "data.sqlite", "old database");
  write_file(folder / "data.sqlite-wal", "old log");
  write_file(folder / "data.sqlite-shm", "old index");
  write_file(folder / "pictures" / "old.jpg", "old picture");
  write_file(folder / "keep.txt", "the target's own file");
}

inline std::string pupils_in(const fs::path& database_file) {
  database reopened(database_file);
  return reopened.text("SELECT group_concat(pupil, ',') FROM result");
}

// The configuration folder of a test, with config.json naming `data`.
inline fs::path config_naming(const fs::path& config, const fs::path& data) {
  write_file(config / "config.json", R"({"dataPath":")" + data.string() + R"("})");
  return config;
}

inline move_options options_in(const fs::path& config) {
  move_options options;
  options.config_dir = config;
  return options;
}

inline bool has_aside_folder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".velmora-replaced-", 0) == 0) return true;
  return false;
}

}  // namespace velmora::testing
