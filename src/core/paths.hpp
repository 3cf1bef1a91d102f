// The application's per-user folders on Linux, derived from its identifier.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::core {

// $XDG_CONFIG_HOME (default ~/.config) joined with the identifier.
std::filesystem::path app_config_dir(std::string_view identifier);
// $XDG_STATE_HOME (default ~/.local/state) joined with the identifier.
std::filesystem::path app_log_dir(std::string_view identifier);
std::filesystem::path app_data_dir(std::string_view identifier);
std::filesystem::path app_cache_dir(std::string_view identifier);
std::filesystem::path home_dir();
std::filesystem::path temp_dir();
// The folder of the running executable.
std::filesystem::path resource_dir();
// A path relative to the resource folder, each ".." written as "_up_" so that
// resources laid beside the build tree stay inside the resource folder.
std::filesystem::path resolve_resource(std::string_view relative);

}  // namespace velmora::core
