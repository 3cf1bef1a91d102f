// This process's hold on the data folder: the lock that every running
// Velmora holds beside config.json, the recovery at start-up of a move that
// an ended process left half done, and the refusal to open a database in a
// folder that a move is leaving. Everything here is process-wide: the
// start-up sets it up once, before any page loads.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace velmora::commands {

inline constexpr const char* instance_lock_file_name = "velmora.lock";

// Creates the configuration folder when missing, waits while another
// process moves the data, then holds the lock shared for the rest of the
// run and finishes or undoes a move recorded beside config.json. What goes
// wrong is logged: a move that can be neither finished nor undone keeps its
// journal, and no database of its two folders is opened (the page tells the
// teacher). Answers the recovery's failure text, if any.
result<void> guard_data_folder(const std::filesystem::path& config_dir);

// The page's move_data: under this process's lock, with config.json and the
// journal in the configuration folder. Once it succeeds, no database in the
// source folder is opened again by this process.
result<void> move_data_under_guard(const std::string& src_folder, const std::string& target_folder);

// Whether the SQL plug-in may open (and so perhaps create) the database file
// at `path`: not while a recorded move leaves or fills its folder, nor in a
// folder this process has moved its data away from.
result<void> may_open_database(const std::string& path);

}  // namespace velmora::commands
