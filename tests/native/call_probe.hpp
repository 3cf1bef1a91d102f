// Page calls made by a test: the reply records its one answer, and waiting
// turns the main loop until the answer has come (replies finished on other
// threads arrive through it).
#pragma once

#include <glib.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/call.hpp"

namespace velmora::testing {

struct answer {
  bool ok = false;
  nlohmann::json value;  // the value, or the error text as a JSON string
  int count = 0;         // how many times the sink ran
};

class call_probe {
 public:
  call_probe() : m_answer(std::make_shared<answer>()) {}

  // A call of `command` with `args` from the window `label`.
  shell::call make(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                   const std::string& label = "main", bool local = true) {
    shell::invoke_request request;
    request.command = command;
    request.args = std::move(args);
    request.window_label = label;
    request.webview_label = label;
    request.local_origin = local;
    auto record = m_answer;
    return shell::call{std::move(request),
                       std::make_shared<shell::reply>([record](bool ok, std::string text) {
                         record->ok = ok;
                         record->value = nlohmann::json::parse(text);
                         ++record->count;
                       })};
  }

  // Turns the main loop until answered or the time is up.
  const answer& wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (m_answer->count == 0 && std::chrono::steady_clock::now() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    return *m_answer;
  }
  const answer& current() const { return *m_answer; }

 private:
  std::shared_ptr<answer> m_answer;
};

// Routes one call through `router` and waits for its answer.
template <typename Router>
answer route_and_wait(const Router& router, const std::string& command,
                      nlohmann::json args = nlohmann::json::object(),
                      const std::string& label = "main", bool local = true) {
  call_probe probe;
  router.route(probe.make(command, std::move(args), label, local));
  return probe.wait();
}

}  // namespace velmora::testing
