// The access authority: which plug-in operations a page may call, from which
// window, and the file-system plug-in's global scope.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

struct grant {
  bool local_only = true;             // only pages served by the page protocol
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web view label patterns
  bool operator==(const grant&) const = default;
};

struct access_authority {
  std::map<std::string, std::vector<grant>> allowed;  // "plugin:sql|select" → grants
  std::vector<std::string> denied;                    // keys refused whatever the grants
  std::vector<std::string> fs_scope_allow;
  std::vector<std::string> fs_scope_deny;
  bool operator==(const access_authority&) const = default;

  // The grants of `key` that admit the caller; empty means refused.
  std::vector<grant> matching_grants(std::string_view key, std::string_view window_label,
                                     std::string_view webview_label, bool local_origin) const;
};

// "Command plugin:fs|write_file not allowed by ACL"
std::string not_allowed_text(std::string_view command);
// "Command scope-app-index not found"
std::string not_found_text(std::string_view name);

}  // namespace velmora::shell
