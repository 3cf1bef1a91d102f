#include "shell/scope.hpp"

#include <filesystem>

namespace velmora::shell {
namespace {

bool at_name_start(std::string_view path, std::size_t i) {
  return i == 0 || path[i - 1] == '/';
}

bool match_from(std::string_view p, std::size_t pi, std::string_view s, std::size_t si) {
  while (pi < p.size()) {
    char c = p[pi];
    if (c == '*') {
      bool globstar = pi + 1 < p.size() && p[pi + 1] == '*';
      std::size_t next = pi + (globstar ? 2 : 1);
      // "**/" may also match nothing at all.
      if (globstar && next < p.size() && p[next] == '/' && match_from(p, next + 1, s, si))
        return true;
      for (std::size_t k = si;; ++k) {
        if (match_from(p, next, s, k)) return true;
        if (k >= s.size()) return false;
        // The wildcard is about to swallow s[k].
        if (s[k] == '/' && !globstar) return false;
        if (s[k] == '.' && at_name_start(s, k)) return false;
      }
    }
    if (si >= s.size()) return false;
    if (c == '?') {
      if (s[si] == '/' || (s[si] == '.' && at_name_start(s, si))) return false;
    } else if (c != s[si]) {
      return false;
    }
    ++pi;
    ++si;
  }
  return si == s.size();
}

std::string lexically_clean(std::string_view path) {
  return std::filesystem::path(std::string(path)).lexically_normal().generic_string();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_from(pattern, 0, path, 0);
}

path_scope::path_scope(std::vector<std::string> allow, std::vector<std::string> deny)
    : m_allow(std::move(allow)), m_deny(std::move(deny)) {}

bool path_scope::allows(std::string_view path) const {
  // The system calls stop at a NUL byte and would open another file than the one checked.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos) return false;
  std::string clean = lexically_clean(path);
  if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  for (const auto& pattern : m_deny)
    if (glob_match(pattern, clean)) return false;
  for (const auto& pattern : m_allow)
    if (glob_match(pattern, clean)) return true;
  return false;
}

std::string expand_scope_variables(std::string_view pattern, std::string_view app_config_dir) {
  constexpr std::string_view var = "$APPCONFIG";
  if (pattern.substr(0, var.size()) == var)
    return std::string(app_config_dir) + std::string(pattern.substr(var.size()));
  return std::string(pattern);
}

}  // namespace velmora::shell
