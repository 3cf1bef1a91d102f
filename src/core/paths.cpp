/*
 * Builds per-user folders by joining the identifier to the base folders GLib reports, and locates
 * resources from the running executable's folder. The functions just compute paths: they neither
 * create a folder nor check that the result exists.
 */
#include "core/paths.hpp"

#include <glib.h>

#include <string>

namespace velmora::core {

std::filesystem::path app_config_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_config_dir()) / std::string(identifier);
}

std::filesystem::path app_log_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_state_dir()) / std::string(identifier);
}

std::filesystem::path app_data_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(identifier);
}

std::filesystem::path app_cache_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_cache_dir()) / std::string(identifier);
}

std::filesystem::path home_dir() { return g_get_home_dir(); }

std::filesystem::path temp_dir() { return g_get_tmp_dir(); }

std::filesystem::path resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable link, resources are looked up from the working folder instead.
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path resolve_resource(std::string_view relative) {
  std::filesystem::path out = resource_dir();
  // "../a/./b" becomes "_up_/a/b" under the resource folder. A leading "/" is dropped, because
  // appending it would replace the whole path built so far.
  for (const auto& part : std::filesystem::path(std::string(relative))) {
    if (part == "..")
      out /= "_up_";
    else if (part != "." && !part.empty() && part != "/")
      out /= part;
  }
  return out;
}

}  // namespace velmora::core
