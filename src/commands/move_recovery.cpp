#include "commands/move_recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_io.hpp"
#include "core/log.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* log_target = "velmora::move";

// Flushes the renames made in `folder`, where it can be reached: a folder
// out of reach holds nothing that this recovery renamed. A flush that fails
// is told in `left_over`, which keeps the journal, since a power cut could
// still undo those renames.
void flush_renames(const std::string& folder, std::string& left_over) {
  if (!entry_exists(folder)) return;
  if (auto synced = core::sync_folder(folder); !synced)
    left_over += " Le disque n'a pas confirmé l'écriture de " + in_quotes(folder) + " (" +
                 synced.error().message + ").";
}

// Every moved entry stands in the target: the data is whole there, and what
// was set aside of the target's own entries is no longer wanted.
result<void> finish_move(const move_record& record) {
  const fs::path target(record.target);
  for (const auto& name : record.moved)
    if (!entry_exists((target / name).string()))
      return fail(" " + in_quotes(name) + " manque dans " + in_quotes(record.target) + ".");
  if (!record.aside.empty()) delete_set_aside(record);
  std::string left_over;
  flush_renames(record.source, left_over);
  flush_renames(record.target, left_over);
  if (!left_over.empty()) return fail(left_over);
  return {};
}

// Entries move in the order of the journal's list and are put back in the
// reverse order, so the moved entries missing from the source always come
// first in that list. Any other state was not made by a move of ours.
bool missing_entries_lead(const move_record& record) {
  const fs::path source(record.source);
  bool present_seen = false;
  for (const auto& name : record.moved) {
    const bool present = entry_exists((source / name).string());
    if (!present && present_seen) return false;
    present_seen = present_seen || present;
  }
  return true;
}

// The first entry that finishing or undoing the move would take as the
// data's own and is not (foreign_entry), or nothing. Finishing keeps the
// moved entries in the target; undoing takes those still there back into the
// source, on the source's disk.
std::optional<std::string> foreign_among_moved(const move_record& record, bool committed) {
  const fs::path source(record.source);
  const fs::path target(record.target);
  struct stat data_folder {};
  if (::stat((committed ? target : source).c_str(), &data_folder) != 0)
    return std::nullopt;  // out of reach: nothing can be moved, and nothing is
  for (const auto& name : record.moved) {
    if (!entry_exists((target / name).string())) continue;
    if (!committed && entry_exists((source / name).string())) continue;
    if (auto foreign = foreign_entry(target, name, data_folder.st_dev)) return foreign;
  }
  return std::nullopt;
}

// Whether config.json's folder is `folder`, one of the journal's: the same
// text, or the same folder once config.json's own links are resolved, since
// a move records its folders resolved while config.json keeps the page's
// text.
bool names_folder(const std::optional<std::string>& configured, const std::string& folder) {
  if (!configured || !fs::path(*configured).is_absolute()) return false;
  fs::path named = fs::path(*configured).lexically_normal();
  if (named.has_relative_path() && !named.has_filename()) named = named.parent_path();
  if (named == folder) return true;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(named, ec);
  return !ec && resolved == folder;
}

}  // namespace

void delete_set_aside(const move_record& record) {
  const fs::path aside(record.aside);
  core::unique_fd target(
      ::open(record.target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const std::string name = aside.filename().string();
  core::unique_fd folder(
      target.get() < 0
          ? -1
          : ::openat(target.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno != ENOENT)
      core::log_warn(log_target, "the folder " + record.aside + " cannot be opened: " +
                                     std::strerror(errno) + "; nothing in it is deleted");
    return;
  }
  // Only the target's replaced entries are there, under the data's own
  // names; anything else found there is left, with the folder.
  for (const auto& entry : data_entries)
    if (auto removed = core::remove_entry_at(folder.get(), entry.name); !removed)
      core::log_warn(log_target, "the replaced entry " + (aside / entry.name).string() +
                                     " could not be deleted: " + removed.error().message);
  if (::unlinkat(target.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    core::log_warn(log_target, "the folder " + record.aside + " is not empty: it is kept");
}

result<void> undo_move(const move_record& record, const rename_function& rename) {
  const fs::path source(record.source);
  const fs::path target(record.target);
  std::string left_over;
  auto put_back = [&](const fs::path& from, const fs::path& to) {
    if (int code = rename(from.string(), to.string()); code != 0)
      left_over += " " + in_quotes(to.string()) + " est resté en " + in_quotes(from.string()) +
                   " (" + std::strerror(code) + ").";
  };

  // An entry missing from the source has moved, since the target's own
  // entry of that name was set aside before any entry moved.
  for (auto name = record.moved.rbegin(); name != record.moved.rend(); ++name) {
    if (!entry_exists((source / *name).string()) && entry_exists((target / *name).string()))
      put_back(target / *name, source / *name);
  }
  if (!record.aside.empty()) {
    const fs::path aside(record.aside);
    for (auto name = record.set_aside.rbegin(); name != record.set_aside.rend(); ++name) {
      if (entry_exists((aside / *name).string()) && !entry_exists((target / *name).string()))
        put_back(aside / *name, target / *name);
    }
    if (::rmdir(aside.c_str()) != 0) {
      int code = errno;
      if (code != ENOENT && left_over.empty())
        left_over +=
            " " + in_quotes(record.aside) + " n'a pas pu être vidé (" + std::strerror(code) + ").";
    }
  }
  if (left_over.empty()) {
    for (const auto& name : record.moved)
      if (!entry_exists((source / name).string()))
        left_over += " " + in_quotes(name) + " manque dans " + in_quotes(record.source) + ".";
  }
  flush_renames(record.source, left_over);
  flush_renames(record.target, left_over);
  if (!left_over.empty()) return fail(left_over);
  return {};
}

result<recovery_outcome> recover_move(const fs::path& config_dir, const rename_function& rename) {
  const std::string journal = in_quotes(move_record_path(config_dir).string());
  constexpr const char* untouched = " Rien n'a été déplacé ni effacé.";
  auto recorded = read_move_record(config_dir);
  if (!recorded)
    return fail("Un déplacement des données a été interrompu et son journal " + journal +
                    " ne peut servir : " + recorded.error().message + "." + untouched,
                recorded.error().code == "unreadable" ? journal_unreadable : journal_damaged);
  if (!*recorded) return recovery_outcome::nothing_recorded;
  const move_record& record = **recorded;
  const std::string between = " d'un déplacement des données de " + in_quotes(record.source) +
                              " vers " + in_quotes(record.target);

  const auto read_config = read_configured_folder(config_dir);
  if (!read_config)
    return fail("Un déplacement des données a été interrompu (journal " + journal + "). " +
                    read_config.error().message + untouched,
                config_unreadable);
  const auto& configured = *read_config;
  const bool committed = names_folder(configured, record.target);
  if (!committed && !names_folder(configured, record.source))
    return fail("Le journal " + journal + between +
                    " ne correspond pas au fichier de configuration, qui ne nomme aucun de ces "
                    "deux répertoires." +
                    untouched,
                journal_damaged);
  if (!committed && !missing_entries_lead(record))
    return fail("Le journal " + journal + between + " ne correspond pas à ce que contient " +
                    in_quotes(record.source) + "." + untouched,
                journal_damaged);
  if (auto foreign = foreign_among_moved(record, committed))
    return fail(
        "Le journal " + journal + between + " ne peut servir : " + *foreign + "." + untouched,
        journal_damaged);
  auto done = committed ? finish_move(record) : undo_move(record, rename);
  if (!done)
    return fail(
        "Le déplacement des données de " + in_quotes(record.source) + " vers " +
            in_quotes(record.target) +
            " a été interrompu et n'a pu être ni terminé ni annulé :" + done.error().message,
        move_stuck);
  if (!committed && !record.set_aside.empty() && !entry_exists(record.target))
    core::log_warn(log_target, "the target " + record.target +
                                   " is out of reach: its own entries stay in " + record.aside);
  if (auto removed = remove_move_record(config_dir); !removed) {
    // The data is whole and on the disk in one folder: a journal that a power
    // cut brings back is found to have nothing left to do.
    if (removed.error().code != "unsynced") return fail(removed.error().message, move_stuck);
    core::log_warn(log_target, removed.error().message);
  }
  return committed ? recovery_outcome::finished : recovery_outcome::undone;
}

}  // namespace velmora::commands
