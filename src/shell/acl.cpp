/*
 * Decides whether a caller may run an operation by collecting the grants that admit it, and words
 * the refusals. The denied list is checked first, then the key's grants are filtered by origin and
 * label.
 */
#include "shell/acl.hpp"

#include <algorithm>

#include "shell/scope.hpp"

namespace velmora::shell {

std::vector<grant> access_authority::matching_grants(std::string_view key,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     bool local_origin) const {
  std::vector<grant> out;
  // Denied keys are compared as exact text, not as patterns, and win over any grant.
  if (std::find(denied.begin(), denied.end(), key) != denied.end()) return out;
  auto it = allowed.find(std::string(key));
  if (it == allowed.end()) return out;
  auto any_match = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return glob_match(p, label); });
  };
  for (const auto& g : it->second) {
    if (g.local_only && !local_origin) continue;
    // One matching label is enough, window or web view. A grant with both lists empty admits no
    // one.
    if (any_match(g.windows, window_label) || any_match(g.webviews, webview_label))
      out.push_back(g);
  }
  return out;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace velmora::shell
