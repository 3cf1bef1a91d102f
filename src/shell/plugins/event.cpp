// The event plug-in: listen, unlisten, emit and emit_to between windows.
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

result<std::string> event_name(const arg_reader& reader) {
  auto name = reader.string("event");
  if (!name) return name;
  if (!is_valid_event_name(*name))
    return fail("invalid event name " + *name +
                ": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
  return name;
}

// The window label an emit_to target names: a label, or an object with one.
// An empty label stands for every window.
result<std::string> target_label(const json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    std::string kind = target.value("kind", "");
    if (kind == "Any") return std::string();
    auto label = target.find("label");
    if (label != target.end() && label->is_string()) return label->get<std::string>();
  }
  return fail("invalid event target: " +
              target.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

plugin event_plugin(plugin_env& env) {
  auto* hub = env.events;
  plugin p{"event", {}};
  p.operations["listen"] = sync_operation([hub](const call& c) -> result<json> {
    auto reader = args_of(c);
    auto name = event_name(reader);
    if (!name) return velmora::unexpected(name.error());
    auto handler = reader.integer("handler");
    if (!handler) return velmora::unexpected(handler.error());
    return json(hub->listen(c.request.window_label, *name, *handler));
  });
  p.operations["unlisten"] = sync_operation([hub](const call& c) -> result<json> {
    auto reader = args_of(c);
    auto name = event_name(reader);
    if (!name) return velmora::unexpected(name.error());
    auto id = reader.integer("eventId");
    if (!id) return velmora::unexpected(id.error());
    hub->unlisten(c.request.window_label, *name, *id);
    return json(nullptr);
  });
  p.operations["emit"] = sync_operation([hub](const call& c) -> result<json> {
    auto reader = args_of(c);
    auto name = event_name(reader);
    if (!name) return velmora::unexpected(name.error());
    hub->emit(*name, reader.raw("payload"));
    return json(nullptr);
  });
  p.operations["emit_to"] = sync_operation([hub](const call& c) -> result<json> {
    auto reader = args_of(c);
    auto target = reader.any("target");
    if (!target) return velmora::unexpected(target.error());
    auto label = target_label(*target);
    if (!label) return velmora::unexpected(label.error());
    auto name = event_name(reader);
    if (!name) return velmora::unexpected(name.error());
    if (label->empty())
      hub->emit(*name, reader.raw("payload"));
    else
      hub->emit_to(*label, *name, reader.raw("payload"));
    return json(nullptr);
  });
  return p;
}

}  // namespace velmora::shell
