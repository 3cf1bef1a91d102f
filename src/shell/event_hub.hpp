// Shell events between windows: listeners are kept per window label, and an
// emitted event is handed to the deliverer once per matching listener. Used
// on the main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::shell {

class event_hub {
 public:
  // Runs the page callback `handler` of the window `label` with `event`
  // ({event, id, payload}).
  using deliverer =
      std::function<void(const std::string& label, long long handler, const nlohmann::json& event)>;

  void set_deliverer(deliverer d) { m_deliver = std::move(d); }

  // Returns the listener's event id.
  long long listen(const std::string& label, const std::string& event, long long handler);
  void unlisten(const std::string& label, const std::string& event, long long event_id);
  // Every listener of `event`, in every window (the emitter's own included).
  void emit(const std::string& event, const nlohmann::json& payload);
  // The listeners of `event` in the windows whose label is `label`.
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  // The window's page went away (closed or reloaded): its callbacks are gone.
  void forget_window(const std::string& label);
  std::size_t listener_count() const;
  // Expires when the hub goes: work posted to the main loop checks it
  // there before touching the hub.
  std::weak_ptr<const void> lifetime() const { return m_alive; }

 private:
  struct listener {
    std::string label;
    std::string event;
    long long handler;
    long long id;
  };
  void deliver(const std::vector<listener>& targets, const std::string& event,
               const nlohmann::json& payload);

  std::vector<listener> m_listeners;
  long long m_next_id = 1;
  deliverer m_deliver;
  std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

// Event names: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace velmora::shell
