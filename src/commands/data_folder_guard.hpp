// This process's hold on the data folder: the lock that every running
// Velmora holds beside config.json, the recovery at start-up of a move that
// an ended process left half done, and the refusal to open a database in a
// folder that a move is leaving. Everything here is process-wide: the
// start-up sets it up once, before any page loads.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace velmora::commands {

inline constexpr const char* instance_lock_file_name = "velmora.lock";

// Why the start-up keeps the data folder closed for this run, as the page is
// told it. `cause` is "other-window" (a move is recorded and another window
// of Velmora is open, so it is left as it is), "no-lock" (the lock could not
// be taken, so no one can tell), or a recovery failure's code (move_recovery.hpp:
// "journal-unreadable", "journal-damaged", "move-stuck"). `detail` is the
// French account of what was found.
struct start_refusal {
  std::string cause;
  std::string detail;
  std::string journal;      // the journal's path
  std::string config_file;  // config.json's path
  // The folder config.json names, when it names one.
  std::optional<std::string> data_folder;
  // The move's folders as the journal gives them; empty when it does not.
  std::string source;
  std::string target;
};

// The refusal as the page reads it: { cause, detail, journal, configFile,
// dataFolder, source, target }, every value a text (dataFolder empty when
// config.json names none).
nlohmann::json refusal_fact(const start_refusal& refusal);

// Creates the configuration folder when missing, waits while another
// process moves the data, then holds the lock shared for the rest of the
// run, removes what writes of config.json and of the journal killed between
// writing and renaming left behind, and finishes or undoes a move recorded
// beside config.json. Answers why the data must stay closed, or nothing when
// it may be opened; a refusal is logged too, keeps the journal, and no
// database of the move's two folders is opened meanwhile.
[[nodiscard]] std::optional<start_refusal> guard_data_folder(
    const std::filesystem::path& config_dir);

// The page's move_data: under this process's lock, with config.json and the
// journal in the configuration folder. Once it succeeds, no database in the
// source folder is opened again by this process.
result<void> move_data_under_guard(const std::string& src_folder, const std::string& target_folder);

// Whether the SQL plug-in may open (and so perhaps create) the database file
// at `path`: not while a recorded move leaves or fills its folder, nor in a
// folder this process has moved its data away from.
result<void> may_open_database(const std::string& path);

}  // namespace velmora::commands
