#include "shell/scope.hpp"

#include <sys/stat.h>

#include <cstdlib>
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

// "." and ".." resolved, no trailing "/".
std::string lexically_clean(std::string_view path) {
  std::string clean = std::filesystem::path(std::string(path)).lexically_normal().generic_string();
  if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// Each pattern, and beside it the same pattern with the folder it names
// literally at its start resolved, so that a folder of the scope kept
// behind a link is admitted at its real place too.
std::vector<std::string> with_real_folders(std::vector<std::string> patterns) {
  const std::size_t given = patterns.size();
  for (std::size_t i = 0; i < given; ++i) {
    const std::string& pattern = patterns[i];
    std::size_t end = pattern.rfind('/', pattern.find_first_of("*?"));
    if (pattern.empty() || pattern[0] != '/' || end == std::string::npos || end == 0) continue;
    auto real = resolved_path(std::string_view(pattern).substr(0, end));
    if (!real || real->find_first_of("*?") != std::string::npos) continue;
    std::string resolved = *real + pattern.substr(end);
    if (resolved != pattern) patterns.push_back(std::move(resolved));
  }
  return patterns;
}

}  // namespace

std::optional<std::string> resolved_path(std::string_view path) {
  if (path.empty() || path[0] != '/' || holds_nul(path)) return std::nullopt;
  namespace fs = std::filesystem;
  // The path is walked as the system would walk it, not cleaned first: a
  // ".." after a link goes up from the link's target.
  fs::path existing{std::string(path)};
  fs::path rest;
  struct stat info {};
  while (::lstat(existing.c_str(), &info) != 0) {
    if (existing == existing.root_path()) return std::nullopt;
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  // What exists must resolve: a dangling link has no real place to check.
  char* real = ::realpath(existing.c_str(), nullptr);
  if (!real) return std::nullopt;
  fs::path out(real);
  std::free(real);
  if (!rest.empty()) out /= rest;
  return lexically_clean(out.string());
}

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_from(pattern, 0, path, 0);
}

path_scope::path_scope(std::vector<std::string> allow, std::vector<std::string> deny)
    : m_allow(with_real_folders(std::move(allow))), m_deny(with_real_folders(std::move(deny))) {}

bool path_scope::allows(std::string_view path) const {
  // The system calls stop at a NUL byte and would open another file than the one checked.
  if (path.empty() || path[0] != '/' || holds_nul(path)) return false;
  std::string clean = lexically_clean(path);
  for (const auto& pattern : m_deny)
    if (glob_match(pattern, clean)) return false;
  for (const auto& pattern : m_allow)
    if (glob_match(pattern, clean)) return true;
  return false;
}

bool path_scope::allows_resolved(std::string_view path) const {
  if (!allows(path)) return false;
  auto real = resolved_path(path);
  return real && allows(*real);
}

std::string expand_scope_variables(std::string_view pattern, std::string_view app_config_dir) {
  constexpr std::string_view var = "$APPCONFIG";
  if (pattern.substr(0, var.size()) == var)
    return std::string(app_config_dir) + std::string(pattern.substr(var.size()));
  return std::string(pattern);
}

}  // namespace velmora::shell
