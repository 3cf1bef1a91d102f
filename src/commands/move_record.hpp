// The journal of a data-folder move, kept beside config.json from before the
// first rename until the move is complete or undone, and config.json itself,
// which the move rewrites as its last step. A process killed in the middle of
// a move leaves the journal behind; the next start reads it and finishes or
// undoes the move before anything opens the database.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace velmora::commands {

struct data_entry {
  const char* name;
  bool required;
};

// The data folder's entries in the order they move. The database and its
// two companion files are one unit, and pictures are there only once a
// picture has been imported: those four move when present.
inline constexpr std::array<data_entry, 5> data_entries{{
    {"settings.json", true},
    {"data.sqlite", true},
    {"data.sqlite-wal", false},
    {"data.sqlite-shm", false},
    {"pictures", false},
}};

inline constexpr const char* config_file_name = "config.json";
inline constexpr const char* move_record_file_name = "data-move.json";

// The most of the journal or of config.json that is read. Both hold folder
// names and a few words: three names of the longest the system allows, every
// character of them escaped, stay under 80 KiB. A larger file is damage, and
// is refused unread.
inline constexpr std::size_t max_small_file_bytes = 256 * 1024;

// What it takes to finish or undo a move. The folders are absolute, with no
// link and no "." or ".." along them: a move records them resolved, and the
// recovery refuses a journal naming them otherwise, so that every rename and
// every deletion lands in the folder that was checked.
struct move_record {
  std::string source;
  std::string target;
  // The hidden folder of the target that receives the target's own entries
  // of those names, directly inside the target; empty when the target had
  // none.
  std::string aside;
  // The target's own entries, in the order they are set aside.
  std::vector<std::string> set_aside;
  // The source's entries, in the order they move.
  std::vector<std::string> moved;
};

// The folder of the target that receives the target's own entries during a
// move: ".velmora-replaced-" and six letters or digits, directly inside the
// target.
inline constexpr const char* aside_folder_prefix = ".velmora-replaced-";
inline constexpr std::size_t aside_suffix_length = 6;
bool is_aside_folder_name(std::string_view name);

std::filesystem::path move_record_path(const std::filesystem::path& config_dir);
// Written whole or not at all, and on the disk before it answers.
result<void> write_move_record(const std::filesystem::path& config_dir, const move_record& record);
// Nothing when no move is recorded. A journal that is not what a move of
// this program writes fails, saying why in French, with the code "unreadable"
// (not a regular file, larger than max_small_file_bytes, not a JSON object
// naming both folders) or "damaged" (a folder or a name that no move makes:
// a folder with a ".." part or a link along it, an entry other than the
// data's own, an aside folder of another form or elsewhere than directly in
// the target, lists that are not lists, a moved list without settings.json
// and data.sqlite).
result<std::optional<move_record>> read_move_record(const std::filesystem::path& config_dir);
// The two folder texts of a journal, however damaged the rest: empty when
// it does not name them.
std::pair<std::string, std::string> recorded_folders(const std::filesystem::path& config_dir);
result<void> remove_move_record(const std::filesystem::path& config_dir);

// config.json as the settings store writes it after a move: the one member
// dataPath, on one line. Fails, before anything is written, for a folder
// that JSON cannot hold (not UTF-8).
result<std::string> config_text(const std::string& folder);
result<void> write_config(const std::filesystem::path& config_dir, const std::string& text);
// The folder config.json names, or nothing when it is missing, unreadable or
// names none.
std::optional<std::string> configured_data_folder(const std::filesystem::path& config_dir);
// The same, except that a config.json that is there but cannot be read (not a
// regular file, too large, a failing disk) fails, saying why in French.
result<std::optional<std::string>> read_configured_folder(const std::filesystem::path& config_dir);

// Why the entry `name` of `folder` is not one of the data's own, in French,
// or nothing when it is: settings.json and SQLite's two companion files
// regular files, data.sqlite a SQLite database (or the empty file SQLite
// starts one with), pictures a folder; none of them a link, and each on
// `device`, the data folder's. A move takes nothing else into a data folder.
std::optional<std::string> foreign_entry(const std::filesystem::path& folder,
                                         const std::string& name, dev_t device);

// Renames `from` to `to`; answers 0 or the errno of the failure. Tests put a
// function of their own here to make any one rename fail.
using rename_function = std::function<int(const std::string& from, const std::string& to)>;
int system_rename(const std::string& from, const std::string& to);

// « text », as the French messages quote names.
std::string in_quotes(const std::string& text);

// Whether anything stands at `path`, a link counting as itself.
bool entry_exists(const std::string& path);

}  // namespace velmora::commands
