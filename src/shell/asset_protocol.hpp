// The asset protocol: local files by absolute path, within the asset scope.
#pragma once

#include <string>
#include <string_view>

#include "shell/scope.hpp"

namespace velmora::shell {

inline constexpr std::string_view asset_scheme = "asset";
inline constexpr std::string_view asset_origin = "asset://localhost";

// "asset://localhost/%2Ftmp%2Fa.png?x" → "/tmp/a.png".
std::string asset_path_for_url(std::string_view url);

// What convertFileSrc gives for a path.
std::string asset_url_for_path(std::string_view path);

inline constexpr std::string_view asset_refusal_log = "asset protocol not configured to allow the path: ";

}  // namespace velmora::shell
