// The access authority: which plug-in operations a page may call, from which
// window, and the file-system plug-in's global scope.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora::shell {

struct grant {
  bool local_only = true;                     // only pages served by the page protocol
  std::vector<std::string> windows;           // window label patterns
  std::vector<std::string> webviews;          // web view label patterns
  bool operator==(const grant&) const = default;
};

struct access_authority {
  std::map<std::string, std::vector<grant>> allowed;  // "plugin:sql|select" → grants
  std::vector<std::string> fs_scope_allow;
  std::vector<std::string> fs_scope_deny;
  bool operator==(const access_authority&) const = default;
};

}  // namespace velmora::shell
