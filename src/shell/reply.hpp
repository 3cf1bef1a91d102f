// The answer to one page call. Every call is answered exactly once: the first
// resolve or reject wins, later ones are ignored, and a reply dropped without
// an answer rejects the call so that no page promise waits forever.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::shell {

class reply {
 public:
  // Receives the outcome as JSON text: the value when `ok`, else a JSON
  // string holding the error text. Always called on the main thread.
  using sink = std::function<void(bool ok, std::string json_text)>;

  explicit reply(sink on_answer);
  ~reply();
  reply(const reply&) = delete;
  reply& operator=(const reply&) = delete;

  template <typename Json>
  void resolve(const Json& value) {
    resolve_text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  void resolve_text(std::string json_text);
  void reject(const std::string& text);
  bool answered() const { return m_answered.load(); }

 private:
  void finish(bool ok, std::string json_text);

  sink m_sink;
  std::atomic<bool> m_answered{false};
};

using reply_ptr = std::shared_ptr<reply>;

// The text a reply gives when it is dropped unanswered.
inline constexpr const char* unanswered_text = "the command ended without an answer";

}  // namespace velmora::shell
