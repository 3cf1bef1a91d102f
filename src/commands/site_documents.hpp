// The two plain-text documents of the product web site: the published
// version ("/version") and the change log ("/changelog"). Each call makes a
// request of its own; nothing is kept between calls.
//
// The site's address is the build setting VELMORA_PRODUCT_SITE_URL, which the
// environment variable VELMORA_SITE_URL overrides for the whole run (tests
// point it at a server on 127.0.0.1). The page receives the same address, so
// its download and about links follow the override too.
#pragma once

#include <string>

#include "core/result.hpp"
#include "shell/reply.hpp"

namespace velmora::commands {

// The effective site address: scheme, host, optional port, no trailing "/".
// Read once per run.
const std::string& product_site_url();

// The document's text, or the fetch's error text ("Erreur réseau : …").
result<std::string> get_version();
result<std::string> get_changelog();

// Run the command on the worker pool and answer `answer` when the fetch has
// ended: the text as a JSON string, or a rejection with the error text.
void get_version_task(shell::reply_ptr answer);
void get_changelog_task(shell::reply_ptr answer);

}  // namespace velmora::commands
