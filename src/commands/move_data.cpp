#include "commands/move_data.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "commands/move_recovery.hpp"
#include "core/file_io.hpp"
#include "core/log.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* nothing_moved = " Rien n'a été déplacé.";

// A journal left behind once the data is whole in one folder costs nothing:
// the next start finds nothing to put back and removes it.
void remove_journal(const fs::path& config_dir) {
  if (auto removed = remove_move_record(config_dir); !removed)
    core::log_warn("velmora::move", removed.error().message);
}

std::optional<struct stat> stat_of(const std::string& path, bool follow_links = true) {
  struct stat st {};
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return st;
}

bool same_node(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `folder` lies somewhere below `ancestor`, links resolved: each
// parent of the folder is compared with the ancestor by device and inode.
bool lies_inside(const std::string& folder, const struct stat& ancestor) {
  std::error_code ec;
  fs::path path = fs::canonical(folder, ec);
  if (ec) return false;
  while (path.has_relative_path()) {
    path = path.parent_path();
    auto st = stat_of(path.string());
    if (st && same_node(*st, ancestor)) return true;
  }
  return false;
}

result<struct stat> existing_folder(const std::string& folder, const char* what) {
  auto st = stat_of(folder);
  if (!st) {
    int code = errno;
    return fail(std::string(what) + " " + in_quotes(folder) +
                " est inaccessible : " + std::strerror(code) + "." + nothing_moved);
  }
  if (!S_ISDIR(st->st_mode))
    return fail(std::string(what) + " " + in_quotes(folder) + " n'est pas un répertoire." +
                nothing_moved);
  return *st;
}

// Every reason known beforehand for which the move could not complete.
result<void> check_move(const std::string& src, const std::string& target) {
  auto src_st = existing_folder(src, "Le répertoire des données");
  if (!src_st) return unexpected(src_st.error());
  auto target_st = existing_folder(target, "Le répertoire choisi");
  if (!target_st) return unexpected(target_st.error());

  if (same_node(*src_st, *target_st))
    return fail("Le répertoire choisi " + in_quotes(target) +
                " est déjà le répertoire des données." + nothing_moved);
  if (lies_inside(target, *src_st))
    return fail("Le répertoire choisi " + in_quotes(target) +
                " se trouve dans le répertoire des données " + in_quotes(src) + "." +
                nothing_moved);
  if (lies_inside(src, *target_st))
    return fail("Le répertoire des données " + in_quotes(src) +
                " se trouve dans le répertoire choisi " + in_quotes(target) + "." + nothing_moved);

  for (const auto& entry : data_entries) {
    std::string path = (fs::path(src) / entry.name).string();
    auto st = stat_of(path, false);
    if (!st) {
      if (!entry.required) continue;
      return fail("Le répertoire des données " + in_quotes(src) + " ne contient pas " +
                  in_quotes(entry.name) + "." + nothing_moved);
    }
    if (std::string(entry.name) == "pictures") {
      auto followed = stat_of(path);
      if (!followed || !S_ISDIR(followed->st_mode))
        return fail(in_quotes(path) + " n'est pas un répertoire." + nothing_moved);
    }
    // A rename cannot cross file systems: it would fail halfway.
    if (st->st_dev != target_st->st_dev)
      return fail("Le répertoire choisi " + in_quotes(target) +
                  " se trouve sur un autre disque que les données : elles ne peuvent y être "
                  "déplacées que sur le même disque." +
                  nothing_moved);
  }
  return {};
}

// Writes what the database's write-ahead log holds into the database file.
// Once the page has closed its connection, this connection is the last one:
// closing it deletes the -wal and -shm files, so the database moves as one
// file. A database still open elsewhere keeps its companion files, which
// then move with it.
void settle_database(const std::string& path) {
  if (!entry_exists(path)) return;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

// A hidden folder of the target, not there yet, for the target's own
// entries; created only once the journal names it.
std::string aside_folder_for(const fs::path& target) {
  static constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  for (;;) {
    std::string name = aside_folder_prefix;
    for (std::size_t i = 0; i < aside_suffix_length; ++i) name += letters[pick(random)];
    std::string path = (target / name).string();
    if (!entry_exists(path)) return path;
  }
}

}  // namespace

result<void> move_data(const std::string& src_folder, const std::string& target_folder,
                       const move_options& options) {
  if (options.lock && !options.lock->try_exclusive())
    return fail(
        "Velmora est ouvert dans une autre fenêtre : fermez-la, puis déplacez les données de "
        "nouveau." +
        std::string(nothing_moved));
  // The lock is shared again once the move is over, whatever its outcome.
  struct shared_again {
    instance_lock* lock;
    ~shared_again() {
      if (lock) lock->back_to_shared();
    }
  } release{options.lock};

  auto pending = read_move_record(options.config_dir);
  if (!pending || *pending)
    return fail("Un déplacement précédent des données n'est pas terminé (" +
                move_record_path(options.config_dir).string() + ")." + nothing_moved);
  if (auto checked = check_move(src_folder, target_folder); !checked) return checked;
  auto config = config_text(target_folder);
  if (!config)
    return fail("Le fichier de configuration ne peut nommer le répertoire choisi : " +
                config.error().message + "." + nothing_moved);

  const fs::path src(src_folder);
  const fs::path target(target_folder);
  settle_database((src / "data.sqlite").string());

  move_record record{src_folder, target_folder, {}, {}, {}};
  for (const auto& entry : data_entries) {
    if (entry_exists((target / entry.name).string())) record.set_aside.push_back(entry.name);
    if (entry_exists((src / entry.name).string())) record.moved.push_back(entry.name);
  }
  if (!record.set_aside.empty()) record.aside = aside_folder_for(target);

  auto step = [&](std::string_view name) {
    if (options.after_step) options.after_step(name);
  };

  if (auto written = write_move_record(options.config_dir, record); !written)
    return fail("Le journal du déplacement ne peut être écrit : " + written.error().message + "." +
                nothing_moved);
  step("journal");

  auto give_up = [&](const std::string& failure) -> result<void> {
    auto undone = undo_move(record, options.rename);
    if (!undone)
      // The journal stays: the next start puts back what is still out of place.
      return fail(failure + " La remise en place a échoué :" + undone.error().message);
    remove_journal(options.config_dir);
    return fail(failure + nothing_moved);
  };
  auto rename = [&](const fs::path& from, const fs::path& to) -> result<void> {
    if (int code = options.rename(from.string(), to.string()); code != 0)
      return fail("Le déplacement de " + in_quotes(from.string()) + " vers " +
                  in_quotes(to.string()) + " a échoué : " + std::strerror(code) + ".");
    step("rename " + from.string());
    return {};
  };

  if (!record.aside.empty()) {
    if (::mkdir(record.aside.c_str(), 0700) != 0) {
      int code = errno;
      return give_up("Impossible d'écrire dans le répertoire choisi " + in_quotes(target_folder) +
                     " : " + std::strerror(code) + ".");
    }
    step("aside folder");
  }
  for (const auto& name : record.set_aside)
    if (auto moved = rename(target / name, fs::path(record.aside) / name); !moved)
      return give_up(moved.error().message);
  for (const auto& name : record.moved)
    if (auto moved = rename(src / name, target / name); !moved)
      return give_up(moved.error().message);
  core::sync_folder(src_folder);
  core::sync_folder(target_folder);
  if (!record.aside.empty()) core::sync_folder(record.aside);

  // config.json naming the target is the point of no return: from here on
  // the start-up finishes the move instead of undoing it.
  if (auto written = write_config(options.config_dir, *config); !written)
    return give_up("Le fichier de configuration ne peut être réécrit : " + written.error().message +
                   ".");
  step("config");

  if (!record.aside.empty()) {
    // A link among what was set aside is removed itself, never followed.
    delete_set_aside(record.aside);
    step("replaced entries deleted");
  }
  remove_journal(options.config_dir);
  step("journal removed");
  return {};
}

}  // namespace velmora::commands
