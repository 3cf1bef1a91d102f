// Path scopes of the asset protocol and the file-system plug-in: glob
// patterns in which only "**" crosses a "/" and no wildcard matches a name
// that begins with ".", so hidden files and folders stay out unless a
// pattern names them literally.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

bool glob_match(std::string_view pattern, std::string_view path);

class path_scope {
 public:
  path_scope() = default;
  path_scope(std::vector<std::string> allow, std::vector<std::string> deny = {});
  // Absolute paths only; "." and ".." segments are resolved lexically first so
  // that "/a/../.ssh" cannot slip past the hidden-name rule.
  bool allows(std::string_view path) const;
  const std::vector<std::string>& allow_patterns() const { return m_allow; }

 private:
  std::vector<std::string> m_allow;
  std::vector<std::string> m_deny;
};

// Replaces "$APPCONFIG" (and the other base-folder variables the shell knows)
// at the start of a pattern.
std::string expand_scope_variables(std::string_view pattern, std::string_view app_config_dir);

}  // namespace velmora::shell
