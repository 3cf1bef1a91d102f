// One page call as the shell routes it: what was asked, by whom, and the
// reply that answers it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "shell/reply.hpp"

namespace velmora::shell {

class application;

struct invoke_request {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  // The page passed raw bytes instead of a JSON object; no key can be read.
  bool bytes_payload = false;
  std::string window_label;
  std::string webview_label;
  // The calling web view shows a page of our own page origin.
  bool local_origin = true;
  // The running application, taken from the calling window; absent when a
  // call is made without one (tests, the page harness).
  application* app = nullptr;
};

struct call {
  invoke_request request;
  reply_ptr answer;
};

}  // namespace velmora::shell
