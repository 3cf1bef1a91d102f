// Moves the data folder's entries (settings.json, data.sqlite with its -wal
// and -shm files, pictures) into another folder by renaming them, never by
// copying. Before anything is touched it checks that the move can succeed;
// then it records the move in a journal beside config.json, renames, and
// rewrites config.json to name the target as its last step. A rename that
// fails undoes everything done so far, and a process killed at any instant
// leaves the journal from which the next start finishes or undoes the move
// (move_recovery.hpp): the data is always whole in one of the two folders,
// and config.json names that folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/instance_lock.hpp"
#include "commands/move_record.hpp"
#include "core/result.hpp"

namespace velmora::commands {

struct move_options {
  // Where config.json and the journal are: the application configuration
  // folder.
  std::filesystem::path config_dir;
  // This process's lock, held alone for the move; the move is refused while
  // another running process holds it too. None: no other process is checked.
  instance_lock* lock = nullptr;
  rename_function rename = system_rename;
  // Called after each step that changes the disk, named; tests end the
  // process there.
  std::function<void(std::string_view step)> after_step;
};

// The target's own entries of those names are replaced: they are set aside
// first and deleted only once every entry has been moved. A check that fails
// rejects with a French text and leaves both folders as they were.
result<void> move_data(const std::string& src_folder, const std::string& target_folder,
                       const move_options& options);

}  // namespace velmora::commands
