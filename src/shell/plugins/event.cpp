// The event plug-in: listen, unlisten, emit and emit_to between windows.
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

result<void> check_event_name(const std::string& name) {
  if (!is_valid_event_name(name))
    return fail("invalid event name " + name +
                ": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
  return {};
}

// Shared by the four operations; each binds only the keys it needs and the others keep their
// defaults.
struct event_args {
  std::string event;
  std::int64_t handler = 0;   // listen
  std::int64_t event_id = 0;  // unlisten
  nlohmann::json payload;     // emit, emit_to
};

// Reads the event name and the other keys given, then checks the name.
template <typename... T>
result<event_args> read_event(const arg_reader& r, arg_key<event_args, T>... more) {
  auto a = r.read(arg("event", &event_args::event), more...);
  if (!a) return a;
  // The name is checked only once all the keys have been read, so a bad argument is reported
  // before a bad name.
  if (auto valid = check_event_name(a->event); !valid) return velmora::unexpected(valid.error());
  return a;
}

// The window label an emit_to target names: a label, or an object with one.
// An empty label stands for every window.
result<std::string> target_label(const json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    // Kind "Any" wins even when a label is given. {"kind": "Window", "label": "main"} gives
    // "main"; other kinds are not looked at.
    std::string kind = target.value("kind", "");
    if (kind == "Any") return std::string();
    auto label = target.find("label");
    if (label != target.end() && label->is_string()) return label->get<std::string>();
  }
  // The replace handler keeps dump from throwing on invalid UTF-8 in the target.
  return fail("invalid event target: " +
              target.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

plugin event_plugin(plugin_env& env) {
  // The hub is taken once, when the plug-in is made, so env.events must be set by then and outlive
  // the operations.
  auto* hub = env.events;
  plugin p{"event", {}};
  p.operations["listen"] = sync_operation([hub](const call& c) -> result<json> {
    auto a = read_event(args_of(c), arg("handler", &event_args::handler));
    if (!a) return velmora::unexpected(a.error());
    // The label comes from the request, not from the page's arguments, so a call listens for its
    // own window. The hub's return value is the answer.
    return json(hub->listen(c.request.window_label, a->event, a->handler));
  });
  p.operations["unlisten"] = sync_operation([hub](const call& c) -> result<json> {
    auto a = read_event(args_of(c), arg("eventId", &event_args::event_id));
    if (!a) return velmora::unexpected(a.error());
    // Again the calling window's label goes with the id.
    hub->unlisten(c.request.window_label, a->event, a->event_id);
    return json(nullptr);
  });
  p.operations["emit"] = sync_operation([hub](const call& c) -> result<json> {
    auto a = read_event(args_of(c), arg("payload", &event_args::payload));
    if (!a) return velmora::unexpected(a.error());
    hub->emit(a->event, a->payload);
    return json(nullptr);
  });
  p.operations["emit_to"] = sync_operation([hub](const call& c) -> result<json> {
    auto reader = args_of(c);
    // Read without a type, because a target may be a string or an object; target_label sorts that
    // out.
    auto target = reader.any("target");
    if (!target) return velmora::unexpected(target.error());
    auto label = target_label(*target);
    if (!label) return velmora::unexpected(label.error());
    auto a = read_event(reader, arg("payload", &event_args::payload));
    if (!a) return velmora::unexpected(a.error());
    // An empty label, from "Any" or an empty string, goes to every window through emit.
    if (label->empty())
      hub->emit(a->event, a->payload);
    else
      hub->emit_to(*label, a->event, a->payload);
    return json(nullptr);
  });
  return p;
}

}  // namespace velmora::shell
