// Finishing or undoing a data-folder move from its journal. The move uses it
// when one of its renames fails; the start-up uses it for a move that a
// killed process left half done, before anything can open the database.
#pragma once

#include <filesystem>

#include "commands/move_record.hpp"
#include "core/result.hpp"

namespace velmora::commands {

// Puts every moved entry back into the source and the target's own entries
// back where they were. Each entry is judged by where it stands now, so the
// undo may be run again after it was itself cut short. Fails, naming what
// could not be put back, when the source is not whole again.
result<void> undo_move(const move_record& record, const rename_function& rename);

enum class recovery_outcome { nothing_recorded, finished, undone };

// Reads the journal beside config.json. When config.json already names the
// target, every entry had moved: what was set aside is deleted. Otherwise
// the move is undone. The journal is removed once the data is whole in one
// folder; a move that can be neither finished nor undone (a folder out of
// reach) keeps it, and the failure names both folders.
result<recovery_outcome> recover_move(const std::filesystem::path& config_dir,
                                      const rename_function& rename = system_rename);

}  // namespace velmora::commands
