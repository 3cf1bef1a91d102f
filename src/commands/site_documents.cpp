#include "commands/site_documents.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/http/http_fetch.hpp"
#include "shell/main_loop.hpp"

#ifndef VELMORA_PRODUCT_SITE_URL
#error "VELMORA_PRODUCT_SITE_URL must be defined by the build"
#endif

namespace velmora::commands {
namespace {

using task_body = result<std::string> (*)();

void run_task(task_body body, shell::reply_ptr answer) {
  shell::run_in_background([body, answer = std::move(answer)] {
    auto text = body();
    if (!text) return answer->reject(text.error().message);
    answer->resolve(nlohmann::json(*text));
  });
}

}  // namespace

const std::string& product_site_url() {
  static const std::string url = [] {
    const char* chosen = std::getenv("VELMORA_SITE_URL");
    std::string value = chosen && *chosen ? chosen : VELMORA_PRODUCT_SITE_URL;
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
  }();
  return url;
}

result<std::string> get_version() {
  return http::get_http_data(product_site_url() + "/version");
}

result<std::string> get_changelog() {
  return http::get_http_data(product_site_url() + "/changelog");
}

void get_version_task(shell::reply_ptr answer) {
  run_task(&get_version, std::move(answer));
}

void get_changelog_task(shell::reply_ptr answer) {
  run_task(&get_changelog, std::move(answer));
}

}  // namespace velmora::commands
