// settings.json as every running Velmora on one data folder writes it. Two
// windows of the program are two processes on one file, each holding its own
// copy of the settings: a window that wrote its whole copy would put back what
// the other had changed since (a start-up password, a print option). So a
// window sends only the settings it changed, and this one writer reads the
// file as it stands now, merges them in and replaces the file, all under a
// lock on the data folder that every writer takes, so no two merges
// interleave.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/result.hpp"

namespace velmora::commands {

inline constexpr const char* settings_file_name = "settings.json";

// The largest settings.json that is read: a real one is a few kilobytes.
inline constexpr std::size_t max_settings_file_bytes = 1024 * 1024;

// Merges `changes` (a JSON object) into `folder`/settings.json as a JSON
// merge patch (RFC 7396): a key of `changes` replaces the file's, an object
// value is merged key by key into the file's object, null removes the key;
// the file's other keys stay as they are, in their order, and new ones come
// last. When the file does not exist, `fallback` (the window's whole
// settings) is taken as its content. A file that is not a regular file,
// larger than the limit, or not a JSON object is left untouched and the call
// fails with a French text: nothing is written over what cannot be read.
// Answers the settings as now stored.
result<nlohmann::ordered_json> merge_settings_file(const std::string& folder,
                                                   const nlohmann::ordered_json& changes,
                                                   const nlohmann::ordered_json& fallback);

// The page's save_settings: the same with `changes` and `fallback` given as
// JSON texts, since the bridge's objects do not keep the order of their keys
// and settings.json keeps its members in order.
result<nlohmann::ordered_json> merge_settings_texts(const std::string& folder,
                                                    const std::string& changes,
                                                    const std::string& fallback);

}  // namespace velmora::commands
