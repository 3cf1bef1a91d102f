/*
 * Funnels each outcome of a page call, the destructor's rejection included, through finish(),
 * which lets only the first one reach the sink.
 */
#include "shell/reply.hpp"

#include "shell/main_loop.hpp"

namespace velmora::shell {

reply::reply(sink on_answer) : m_sink(std::move(on_answer)) {}

reply::~reply() {
  if (!m_answered.load()) finish(false, nlohmann::json(unanswered_text).dump());
}

void reply::resolve_text(std::string json_text) {
  finish(true, std::move(json_text));
}

void reply::reject(const std::string& text) {
  finish(false,
         nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void reply::finish(bool ok, std::string json_text) {
  // The exchange tests and sets in one step, so of two threads answering together only one gets
  // past it.
  if (m_answered.exchange(true)) return;
  if (!m_sink) return;
  if (on_main_thread()) {
    m_sink(ok, std::move(json_text));
  } else {
    // The task owns the sink, so it can run after this reply is destroyed.
    post_to_main([sink = std::move(m_sink), ok, text = std::move(json_text)]() mutable {
      sink(ok, std::move(text));
    });
  }
}

}  // namespace velmora::shell
