/*
 * Keeps one flat list of listeners and scans it for each emit, unlisten or forgotten window. Both
 * emits copy their matches in registration order and pass them to deliver(), which calls the
 * deliverer at once. Nothing is queued: without a deliverer the event is dropped.
 */
#include "shell/event_hub.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::shell {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // The cast is needed because isalnum is undefined for negative char values.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

long long event_hub::listen(const std::string& label, const std::string& event, long long handler) {
  // Ids are not reused within a hub, so a late unlisten cannot remove a newer listener.
  long long id = m_next_id++;
  m_listeners.push_back({label, event, handler, id});
  return id;
}

void event_hub::unlisten(const std::string& label, const std::string& event, long long event_id) {
  // All three must match: a right id with another window's label removes nothing.
  std::erase_if(m_listeners, [&](const listener& l) {
    return l.label == label && l.event == event && l.id == event_id;
  });
}

void event_hub::deliver(const std::vector<listener>& targets, const std::string& event,
                        const nlohmann::json& payload) {
  if (!m_deliver) return;
  // The targets are copies, so the deliverer may add or remove listeners meanwhile; one removed
  // midway is still called this round.
  for (const auto& l : targets)
    m_deliver(l.label, l.handler, {{"event", event}, {"id", l.id}, {"payload", payload}});
}

void event_hub::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<listener> targets;
  for (const auto& l : m_listeners)
    if (l.event == event) targets.push_back(l);
  deliver(targets, event, payload);
}

void event_hub::emit_to(const std::string& label, const std::string& event,
                        const nlohmann::json& payload) {
  std::vector<listener> targets;
  for (const auto& l : m_listeners)
    if (l.event == event && l.label == label) targets.push_back(l);
  deliver(targets, event, payload);
}

void event_hub::forget_window(const std::string& label) {
  std::erase_if(m_listeners, [&](const listener& l) { return l.label == label; });
}

std::size_t event_hub::listener_count() const {
  return m_listeners.size();
}

}  // namespace velmora::shell
