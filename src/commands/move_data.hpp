// Moves the data folder's entries (settings.json, data.sqlite with its -wal
// and -shm files, pictures) into another folder by renaming them, never by
// copying. Before anything is touched it checks that the move can succeed;
// a rename that still fails undoes everything done so far, so the data is
// always whole in one of the two folders.
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"

namespace velmora::commands {

// Renames `from` to `to`; answers 0 or the errno of the failure. Tests put a
// function of their own here to make any one rename fail.
using rename_function = std::function<int(const std::string& from, const std::string& to)>;

int system_rename(const std::string& from, const std::string& to);

// The target's own entries of those names are replaced: they are set aside
// first and deleted only once every entry has been moved. A check that fails
// rejects with a French text and leaves both folders as they were.
result<void> move_data(const std::string& src_folder, const std::string& target_folder,
                       const rename_function& rename = system_rename);

}  // namespace velmora::commands
