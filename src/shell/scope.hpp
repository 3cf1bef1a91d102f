// Path scopes of the asset protocol and the file-system plug-in: glob
// patterns in which only "**" crosses a "/" and no wildcard matches a name
// that begins with ".", so hidden files and folders stay out unless a
// pattern names them literally.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

bool glob_match(std::string_view pattern, std::string_view path);

// The path with every link resolved: the real path of the file, or for a
// file not there yet the real path of its nearest existing parent joined
// with the rest. Nothing for a relative path, a NUL byte or a part that
// exists but cannot be resolved (a dangling link, an unreadable folder).
std::optional<std::string> resolved_path(std::string_view path);

class path_scope {
 public:
  path_scope() = default;
  // A pattern that begins with a literal folder admits (or denies) that
  // folder's real place as well, should it be a link.
  path_scope(std::vector<std::string> allow, std::vector<std::string> deny = {});
  // Absolute paths only; "." and ".." segments are resolved lexically first so
  // that "/a/../.ssh" cannot slip past the hidden-name rule. A path holding a
  // NUL byte is refused.
  bool allows(std::string_view path) const;
  // The path as written and the path with its links resolved must both be
  // allowed, so that a link inside an allowed folder cannot lead out of it.
  // Reads the file system: the file operations check with this one.
  bool allows_resolved(std::string_view path) const;
  const std::vector<std::string>& allow_patterns() const { return m_allow; }

 private:
  std::vector<std::string> m_allow;
  std::vector<std::string> m_deny;
};

// Replaces "$APPCONFIG" (and the other base-folder variables the shell knows)
// at the start of a pattern.
std::string expand_scope_variables(std::string_view pattern, std::string_view app_config_dir);

}  // namespace velmora::shell
