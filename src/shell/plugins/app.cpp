// The application plug-in: name, identifier and versions.
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {

plugin app_plugin(plugin_env& env) {
  // The operations keep this pointer, so env must outlive the plug-in.
  plugin_env* e = &env;
  plugin p{"app", {}};
  auto fact = [e](std::string app_context::*member) {
    return sync_operation([e, member](const call&) -> result<nlohmann::json> {
      // The context is looked up at each call, not when the table is built, so a null one rejects
      // that call and leaves the plug-in usable.
      if (!e->context) return fail("the application context is not available");
      return nlohmann::json(e->context->*member);
    });
  };
  p.operations["name"] = fact(&app_context::product_name);
  p.operations["version"] = fact(&app_context::version);
  p.operations["identifier"] = fact(&app_context::identifier);
  p.operations["shell_version"] = sync_operation(
      [](const call&) -> result<nlohmann::json> { return nlohmann::json(shell_version); });
  return p;
}

}  // namespace velmora::shell
