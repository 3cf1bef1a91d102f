// The Content-Security-Policy header of served HTML pages.
#pragma once

#include <string>
#include <vector>

#include "shell/app_context.hpp"

namespace velmora::shell {

// The configured directives with the page's script digests added to
// script-src (created with 'self' first when the configuration has none).
std::vector<csp_directive> page_policy(const std::vector<csp_directive>& configured,
                                       const std::vector<std::string>& script_digests);

// "name source source; name source …".
std::string policy_header(const std::vector<csp_directive>& policy);

}  // namespace velmora::shell
