#include "commands/move_recovery.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_io.hpp"
#include "core/log.hpp"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;

// Every moved entry stands in the target: the data is whole there, and what
// was set aside of the target's own entries is no longer wanted.
result<void> finish_move(const move_record& record) {
  const fs::path target(record.target);
  for (const auto& name : record.moved)
    if (!entry_exists((target / name).string()))
      return fail(" " + in_quotes(name) + " manque dans " + in_quotes(record.target) + ".");
  if (!record.aside.empty()) delete_set_aside(record.aside);
  core::sync_folder(record.target);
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

}  // namespace

void delete_set_aside(const std::string& aside) {
  // Only the target's replaced entries are there, under the data's own
  // names; a failure to delete them costs no data, so it holds nothing back.
  // Anything else found there is left, with the folder.
  const fs::path folder(aside);
  for (const auto& entry : data_entries) {
    std::error_code ec;
    fs::remove_all(folder / entry.name, ec);
    if (ec)
      core::log_warn("velmora::move", "the replaced entry " + (folder / entry.name).string() +
                                          " could not be deleted: " + ec.message());
  }
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT)
    core::log_warn("velmora::move", "the folder " + aside + " is not empty: it is kept");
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
  core::sync_folder(record.source);
  core::sync_folder(record.target);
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

  const auto configured = configured_data_folder(config_dir);
  if (configured != record.source && configured != record.target)
    return fail("Le journal " + journal + " d'un déplacement des données de " +
                    in_quotes(record.source) + " vers " + in_quotes(record.target) +
                    " ne correspond pas au fichier de configuration, qui ne nomme aucun de ces "
                    "deux répertoires." +
                    untouched,
                journal_damaged);
  const bool committed = configured == record.target;
  if (!committed && !missing_entries_lead(record))
    return fail("Le journal " + journal + " d'un déplacement des données de " +
                    in_quotes(record.source) + " vers " + in_quotes(record.target) +
                    " ne correspond pas à ce que contient " + in_quotes(record.source) + "." +
                    untouched,
                journal_damaged);
  auto done = committed ? finish_move(record) : undo_move(record, rename);
  if (!done)
    return fail(
        "Le déplacement des données de " + in_quotes(record.source) + " vers " +
            in_quotes(record.target) +
            " a été interrompu et n'a pu être ni terminé ni annulé :" + done.error().message,
        move_stuck);
  if (!committed && !record.set_aside.empty() && !entry_exists(record.target))
    core::log_warn("velmora::move", "the target " + record.target +
                                        " is out of reach: its own entries stay in " +
                                        record.aside);
  if (auto removed = remove_move_record(config_dir); !removed)
    return fail(removed.error().message, move_stuck);
  return committed ? recovery_outcome::finished : recovery_outcome::undone;
}

}  // namespace velmora::commands
