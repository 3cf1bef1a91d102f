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

#include "commands/http/http_fetch.hpp"
#include "shell/reply.hpp"

namespace velmora::commands {

// The effective site address: scheme, host, optional port, no trailing "/".
// Read once per run.
const std::string& product_site_url();

// Fetch the document; `done` receives its text, or the fetch's error text
// ("Erreur réseau : …"), later on the main loop. Call on the main thread.
void get_version(http::fetch_done done);
void get_changelog(http::fetch_done done);

// Start the command and answer `answer` when the fetch has ended: the text
// as a JSON string, or a rejection with the error text. The fetch holds no
// thread while it waits (see http_fetch.hpp), so no number of pending
// checks delays the worker pool's jobs.
void get_version_task(shell::reply_ptr answer);
void get_changelog_task(shell::reply_ptr answer);

}  // namespace velmora::commands
