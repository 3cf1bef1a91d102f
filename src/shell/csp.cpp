/*
 * Builds one page's policy from a copy of the configured directives, then joins the directives
 * into header text in their order.
 */
#include "shell/csp.hpp"

#include <algorithm>

namespace velmora::shell {

std::vector<csp_directive> page_policy(const std::vector<csp_directive>& configured,
                                       const std::vector<std::string>& script_digests) {
  std::vector<csp_directive> policy = configured;
  // No script-src is created without digests, so a configured default-src still governs scripts.
  if (script_digests.empty()) return policy;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [](const csp_directive& d) { return d.name == "script-src"; });
  if (it == policy.end()) {
    policy.push_back({"script-src", {"'self'"}});
    // The push may reallocate the vector, so the iterator is taken again.
    it = std::prev(policy.end());
  }
  it->sources.insert(it->sources.end(), script_digests.begin(), script_digests.end());
  return policy;
}

std::string policy_header(const std::vector<csp_directive>& policy) {
  std::string out;
  for (const auto& directive : policy) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

}  // namespace velmora::shell
