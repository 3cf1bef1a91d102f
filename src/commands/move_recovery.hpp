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

// Deletes what a move set aside of the target's own entries: the data
// entries by name inside the record's aside folder, then the folder itself
// when nothing else is left in it. The folder is opened from the target, and
// nothing is followed: a link found there is deleted itself, and an aside
// folder that is a link is not gone through. A failure costs no data, so it
// is logged and holds nothing back.
void delete_set_aside(const move_record& record);

enum class recovery_outcome { nothing_recorded, finished, undone };

// The codes of a recovery's failures.
inline constexpr const char* journal_unreadable = "journal-unreadable";
inline constexpr const char* journal_damaged = "journal-damaged";
inline constexpr const char* move_stuck = "move-stuck";
inline constexpr const char* config_unreadable = "config-unreadable";

// Reads the journal beside config.json. A journal that is not what a move of
// ours writes, that does not match config.json or the source's entries, or
// that would take into the data folder entries that are not the data's own
// (foreign_entry), is refused before anything is touched
// (journal_unreadable, journal_damaged) and kept; so is a config.json that
// cannot be read (config_unreadable). When config.json already names the
// target, every entry had moved: what was set aside is deleted. Otherwise
// the move is undone. The journal is removed once the data is whole in one
// folder; a move that can be neither finished nor undone (a folder out of
// reach) keeps it too, and the failure names both folders (move_stuck).
result<recovery_outcome> recover_move(const std::filesystem::path& config_dir,
                                      const rename_function& rename = system_rename);

}  // namespace velmora::commands
