// The page protocol: serves the embedded asset table to the windows.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_context.hpp"

namespace velmora::shell {

inline constexpr std::string_view page_scheme = "velmora";
inline constexpr std::string_view page_origin = "velmora://localhost";

// Whether a page address belongs to our own page origin: the one test of
// "is this page ours", for the bridge's calls and the navigation policy.
bool is_our_page(std::string_view uri);

struct protocol_response {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Steps from the requested URL to the path looked up: cut at "?" or "#",
// strip the origin, one trailing "/", percent-decoding, "index.html" for the
// root. The result has no leading "/".
std::string page_path_for_url(std::string_view url, std::string_view origin = page_origin);

// The key served for a path: the path, then path.html, path/index.html and
// finally index.html; empty when even that is missing.
std::string resolve_page_key(const asset_table& table, std::string_view path);

// A MIME type from the file's extension, then from its content.
std::string mime_type_for(std::string_view name, std::string_view content);

protocol_response serve_page(const asset_table& table, const security_config& security,
                             std::string_view url, std::string_view origin = page_origin);

}  // namespace velmora::shell
