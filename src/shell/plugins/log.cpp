// The log plug-in: records the page sends join the process log with the
// target "webview", followed by ":" and the caller's location when the page
// gives one.
#include "core/log.hpp"

#include "shell/main_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

struct record_args {
  std::int64_t level = 0;
  std::string message;
  std::optional<std::string> location;
};

result<json> log_record(const call& c) {
  auto a = args_of(c).read(arg("level", &record_args::level), arg("message", &record_args::message),
                           arg("location", &record_args::location));
  if (!a) return velmora::unexpected(a.error());
  if (a->level < 1 || a->level > 5)
    return fail("invalid args `level` for command `log`: invalid value: integer `" +
                std::to_string(a->level) + "`, expected one of 1, 2, 3, 4, 5");
  std::string target = "webview";
  if (a->location && !a->location->empty()) target += ":" + *a->location;
  core::log(static_cast<core::log_level>(a->level - 1), target, a->message);
  return json(nullptr);
}

}  // namespace

plugin log_plugin() {
  plugin p{"log", {}};
  p.operations["log"] = sync_operation(log_record);
  return p;
}

}  // namespace velmora::shell

namespace velmora::shell {

core::log_forwarder log_to_web_views(event_hub& hub) {
  return [hub = &hub, alive = hub.lifetime()](core::log_level level, const std::string& message) {
    nlohmann::json payload = {{"message", message}, {"level", static_cast<int>(level) + 1}};
    // Records come from every thread; events leave from the main loop only,
    // and a record that arrives there after the hub has gone is dropped.
    post_to_main([hub, alive, payload = std::move(payload)] {
      if (!alive.expired()) hub->emit("log://log", payload);
    });
  };
}

}  // namespace velmora::shell
