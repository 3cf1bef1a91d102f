// The log plug-in: records the page sends join the process log with the
// target "webview", followed by ":" and the caller's location when the page
// gives one.
#include "core/log.hpp"

#include "shell/main_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

result<json> log_record(const call& c) {
  auto reader = args_of(c);
  auto level = reader.integer("level");
  if (!level) return velmora::unexpected(level.error());
  if (*level < 1 || *level > 5)
    return fail("invalid args `level` for command `log`: invalid value: integer `" +
                std::to_string(*level) + "`, expected one of 1, 2, 3, 4, 5");
  auto message = reader.string("message");
  if (!message) return velmora::unexpected(message.error());
  auto location = reader.optional_string("location");
  if (!location) return velmora::unexpected(location.error());
  std::string target = "webview";
  if (*location && !(*location)->empty()) target += ":" + **location;
  core::log(static_cast<core::log_level>(*level - 1), target, *message);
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
  return [&hub](core::log_level level, const std::string& message) {
    nlohmann::json payload = {{"message", message}, {"level", static_cast<int>(level) + 1}};
    // Records come from every thread; events leave from the main loop only.
    post_to_main([&hub, payload = std::move(payload)] { hub.emit("log://log", payload); });
  };
}

}  // namespace velmora::shell
