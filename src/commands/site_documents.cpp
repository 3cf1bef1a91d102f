/*
 * Builds the site address once, then appends a document's path to it for each fetch. The task
 * variants pass the matching getter to answer_when_fetched, whose callback turns the outcome into
 * a resolve or a reject.
 */
#include "commands/site_documents.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#ifndef VELMORA_PRODUCT_SITE_URL
#error "VELMORA_PRODUCT_SITE_URL must be defined by the build"
#endif

namespace velmora::commands {
namespace {

void answer_when_fetched(void (*command)(http::fetch_done), shell::reply_ptr answer) {
  // The reply moves into the closure, since the outcome arrives after this function has returned.
  command([answer = std::move(answer)](http::fetch_outcome text) {
    if (!text) return answer->reject(text.error().message);
    answer->resolve(nlohmann::json(*text));
  });
}

}  // namespace

const std::string& product_site_url() {
  static const std::string url = [] {
    const char* chosen = std::getenv("VELMORA_SITE_URL");
    // An empty variable counts as unset.
    std::string value = chosen && *chosen ? chosen : VELMORA_PRODUCT_SITE_URL;
    while (!value.empty() && value.back() == '/') value.pop_back();
    // Trailing slashes are gone, so appending "/version" does not double one.
    return value;
  }();
  return url;
}

void get_version(http::fetch_done done) {
  http::get_http_data(product_site_url() + "/version", std::move(done));
}

void get_changelog(http::fetch_done done) {
  http::get_http_data(product_site_url() + "/changelog", std::move(done));
}

void get_version_task(shell::reply_ptr answer) {
  answer_when_fetched(&get_version, std::move(answer));
}

void get_changelog_task(shell::reply_ptr answer) {
  answer_when_fetched(&get_changelog, std::move(answer));
}

}  // namespace velmora::commands
