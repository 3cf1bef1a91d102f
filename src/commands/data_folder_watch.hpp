// Two windows of Velmora on one data folder are two processes: what one
// writes reaches the other only through the files. This watches the data
// folder for the files the page shows (the database with its write-ahead
// log, settings.json) and tells this process's windows with the shell event
// "data-folder-changed" ({file: the entry's name}), so each re-reads what it
// shows instead of finding out on its next failed write. The page tells its
// own writes apart (the database's data_version, the settings text it last
// wrote). Main loop only.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.hpp"

namespace velmora::commands {

inline constexpr const char* data_folder_changed_event = "data-folder-changed";

// Where a change is told: the application sends it to its windows.
using change_teller = std::function<void(const nlohmann::json& payload)>;
void set_change_teller(change_teller tell);

// Watches `folder` from now on, in place of the folder watched before.
result<void> watch_data_folder(const std::string& folder);

// The entries of the data folder whose changes are told.
bool is_watched_entry(const std::string& name);

}  // namespace velmora::commands
