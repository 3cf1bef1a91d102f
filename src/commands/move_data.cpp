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

// Every reason known beforehand for which the move could not complete, and
// every entry that is not the data's own: a move takes nothing else along.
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
    // A rename cannot cross file systems: it would fail halfway.
    if (st->st_dev != target_st->st_dev)
      return fail("Le répertoire choisi " + in_quotes(target) +
                  " se trouve sur un autre disque que les données : elles ne peuvent y être "
                  "déplacées que sur le même disque." +
                  nothing_moved);
    if (auto foreign = foreign_entry(src, entry.name, src_st->st_dev))
      return fail("Les données ne peuvent être déplacées : " + *foreign + "." + nothing_moved);
  }
  return {};
}

// The folder as the system resolves it: the journal records the move's
// folders so, since its recovery refuses a link or a ".." along them.
result<std::string> resolved(const std::string& folder) {
  std::error_code ec;
  fs::path path = fs::canonical(folder, ec);
  if (ec)
    return fail("Le répertoire " + in_quotes(folder) + " est inaccessible : " + ec.message() + "." +
                nothing_moved);
  return path.string();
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

// What a move is to do, all checked before anything is touched: the journal
// as it will be written, folders resolved, and config.json's new text.
struct planned_move {
  move_record record;
  std::string config;
};

result<planned_move> plan_move(const std::string& src_folder, const std::string& target_folder,
                               const fs::path& config_dir) {
  auto pending = read_move_record(config_dir);
  if (!pending || *pending)
    return fail("Un déplacement précédent des données n'est pas terminé (" +
                move_record_path(config_dir).string() + ")." + nothing_moved);
  if (auto checked = check_move(src_folder, target_folder); !checked)
    return unexpected(checked.error());
  auto config = config_text(target_folder);
  if (!config)
    return fail("Le fichier de configuration ne peut nommer le répertoire choisi : " +
                config.error().message + "." + nothing_moved);
  auto src = resolved(src_folder);
  if (!src) return unexpected(src.error());
  auto target = resolved(target_folder);
  if (!target) return unexpected(target.error());

  settle_database((fs::path(*src) / "data.sqlite").string());
  planned_move plan{{*src, *target, {}, {}, {}}, std::move(*config)};
  move_record& record = plan.record;
  for (const auto& entry : data_entries) {
    if (entry_exists((fs::path(*target) / entry.name).string()))
      record.set_aside.push_back(entry.name);
    if (entry_exists((fs::path(*src) / entry.name).string())) record.moved.push_back(entry.name);
  }
  if (!record.set_aside.empty()) record.aside = aside_folder_for(*target);
  return plan;
}

// The steps of one move once it is planned, from the journal to the deletion
// of what was set aside. A step that fails before config.json names the
// target gives the move up, and everything done so far is undone.
class move_run {
 public:
  move_run(move_record record, const move_options& options)
      : m_record(std::move(record)), m_options(options) {}

  result<void> write_journal() {
    if (auto written = write_move_record(m_options.config_dir, m_record); !written) {
      // One that is there but not confirmed by the disk goes too: nothing
      // has moved.
      remove_journal(m_options.config_dir);
      return fail("Le journal du déplacement ne peut être écrit : " + written.error().message +
                  "." + nothing_moved);
    }
    step("journal");
    return {};
  }

  // The target's own entries of the data's names go into the aside folder,
  // which the journal already names.
  result<void> set_aside_target_entries() {
    if (m_record.aside.empty()) return {};
    if (::mkdir(m_record.aside.c_str(), 0700) != 0) {
      int code = errno;
      return fail("Impossible d'écrire dans le répertoire choisi " + in_quotes(m_record.target) +
                  " : " + std::strerror(code) + ".");
    }
    step("aside folder");
    for (const auto& name : m_record.set_aside)
      if (auto moved = rename(target() / name, fs::path(m_record.aside) / name); !moved)
        return moved;
    return {};
  }

  result<void> move_entries() {
    for (const auto& name : m_record.moved)
      if (auto moved = rename(source() / name, target() / name); !moved) return moved;
    return {};
  }

  // The renames reach the disk before config.json names the target: a power
  // cut after that must not find the target named and the data not there.
  result<void> flush_renames() {
    std::vector<std::string> folders{m_record.source, m_record.target};
    if (!m_record.aside.empty()) folders.push_back(m_record.aside);
    for (const auto& folder : folders)
      if (auto synced = core::sync_folder(folder); !synced)
        return fail("Le disque n'a pas confirmé l'écriture de " + in_quotes(folder) + " : " +
                    synced.error().message + ".");
    return {};
  }

  // config.json naming the target is the point of no return: from here on
  // the start-up finishes the move instead of undoing it.
  result<void> commit(const std::string& config) {
    auto written = write_config(m_options.config_dir, config);
    if (!written && written.error().code == "unsynced")
      // config.json names the target, but a power cut may bring back the old
      // one: the journal stays, and the next start finishes or undoes the
      // move by what config.json then says.
      return fail("Les données ont été déplacées vers " + in_quotes(m_record.target) +
                  ", mais le disque n'a pas confirmé l'écriture du fichier de configuration : " +
                  written.error().message +
                  ". Relancez Velmora : il terminera ou annulera le déplacement d'après son "
                  "journal " +
                  in_quotes(move_record_path(m_options.config_dir).string()) + ".");
    if (!written)
      return give_up(
          "Le fichier de configuration ne peut être réécrit : " + written.error().message + ".");
    step("config");
    return {};
  }

  void clean_up() {
    if (!m_record.aside.empty()) {
      delete_set_aside(m_record);
      step("replaced entries deleted");
    }
    remove_journal(m_options.config_dir);
    step("journal removed");
  }

  result<void> give_up(const std::string& failure) {
    auto undone = undo_move(m_record, m_options.rename);
    if (!undone)
      // The journal stays: the next start puts back what is still out of place.
      return fail(failure + " La remise en place a échoué :" + undone.error().message);
    remove_journal(m_options.config_dir);
    return fail(failure + nothing_moved);
  }

 private:
  fs::path source() const { return m_record.source; }
  fs::path target() const { return m_record.target; }

  void step(std::string_view name) const {
    if (m_options.after_step) m_options.after_step(name);
  }

  result<void> rename(const fs::path& from, const fs::path& to) const {
    if (int code = m_options.rename(from.string(), to.string()); code != 0)
      return fail("Le déplacement de " + in_quotes(from.string()) + " vers " +
                  in_quotes(to.string()) + " a échoué : " + std::strerror(code) + ".");
    step("rename " + from.string());
    return {};
  }

  move_record m_record;
  const move_options& m_options;
};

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
  // A lock file deleted by hand since this window opened holds no one back:
  // a window started since locks a new file, which this lock never meets.
  if (options.lock && !options.lock->still_in_place())
    return fail("Le verrou de Velmora " + in_quotes(options.lock->path()) +
                " a été effacé ou remplacé depuis l'ouverture de cette fenêtre : Velmora ne peut "
                "plus savoir si une autre fenêtre utilise les données. Fermez toutes les fenêtres "
                "de Velmora, relancez-le, puis déplacez les données de nouveau." +
                std::string(nothing_moved));

  auto plan = plan_move(src_folder, target_folder, options.config_dir);
  if (!plan) return unexpected(plan.error());
  move_run run(std::move(plan->record), options);
  if (auto journal = run.write_journal(); !journal) return journal;
  for (auto stage :
       {&move_run::set_aside_target_entries, &move_run::move_entries, &move_run::flush_renames})
    if (auto done = (run.*stage)(); !done) return run.give_up(done.error().message);
  if (auto committed = run.commit(plan->config); !committed) return committed;
  run.clean_up();
  return {};
}

}  // namespace velmora::commands
