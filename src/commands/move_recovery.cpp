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
  if (!record.aside.empty()) {
    // Only the target's replaced entries are left there; a failure to
    // delete them costs no data, so it does not hold the start-up back.
    std::error_code ec;
    fs::remove_all(record.aside, ec);
    if (ec)
      core::log_warn("velmora::move", "the replaced entries in " + record.aside +
                                          " could not all be deleted: " + ec.message());
  }
  core::sync_folder(record.target);
  return {};
}

}  // namespace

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
  auto recorded = read_move_record(config_dir);
  if (!recorded)
    return fail("Un déplacement des données a été interrompu et son journal est illisible (" +
                recorded.error().message + ").");
  if (!*recorded) return recovery_outcome::nothing_recorded;
  const move_record& record = **recorded;

  const bool committed = configured_data_folder(config_dir) == record.target;
  auto done = committed ? finish_move(record) : undo_move(record, rename);
  if (!done)
    return fail("Le déplacement des données de " + in_quotes(record.source) + " vers " +
                in_quotes(record.target) +
                " a été interrompu et n'a pu être ni terminé ni annulé :" + done.error().message);
  if (!committed && !record.set_aside.empty() && !entry_exists(record.target))
    core::log_warn("velmora::move", "the target " + record.target +
                                        " is out of reach: its own entries stay in " +
                                        record.aside);
  if (auto removed = remove_move_record(config_dir); !removed) return fail(removed.error().message);
  return committed ? recovery_outcome::finished : recovery_outcome::undone;
}

}  // namespace velmora::commands
