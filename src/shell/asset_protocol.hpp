// The asset protocol: local files by absolute path, within the asset scope.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/page_protocol.hpp"
#include "shell/scope.hpp"

namespace velmora::shell {

inline constexpr std::string_view asset_scheme = "asset";
inline constexpr std::string_view asset_origin = "asset://localhost";

// "asset://localhost/%2Ftmp%2Fa.png?x" → "/tmp/a.png".
std::string asset_path_for_url(std::string_view url);

// What convertFileSrc gives for a path.
std::string asset_url_for_path(std::string_view path);

inline constexpr std::string_view asset_refusal_log =
    "asset protocol not configured to allow the path: ";

// The answer to one request: the file's bytes with its MIME type, 403 for a
// path the scope refuses, 404 for a missing file, 500 for another failure.
// Reads the whole file: call it off the main thread.
protocol_response serve_asset(const path_scope& scope, std::string_view url);

// Serves the request on the worker pool, so that a slow or sleeping disk
// never holds the window, and hands the answer to `done` on the main loop.
void serve_asset_later(std::shared_ptr<const path_scope> scope, std::string url,
                       std::function<void(protocol_response)> done);

}  // namespace velmora::shell
