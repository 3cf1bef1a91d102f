// The shell's plug-ins. Each function builds one plug-in with its
// operations; the application registers them in its own order.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/log.hpp"
#include "shell/acl.hpp"
#include "shell/app_context.hpp"
#include "shell/event_hub.hpp"
#include "shell/plugin.hpp"
#include "shell/scope.hpp"

namespace velmora::shell {

class application;

// What the plug-ins may reach. `app` is absent in the test harness, where
// only the plug-ins that need no window run.
struct plugin_env {
  const app_context* context = nullptr;
  application* app = nullptr;
  event_hub* events = nullptr;
};

// The shell's own version, as `plugin:app|shell_version` reports it.
inline constexpr const char* shell_version = "1.0.0";

// Asked before a database file is opened (and so perhaps created); a
// failure rejects the load with its text. The application uses it to keep
// databases closed in a folder whose data is being moved.
using sql_open_guard = std::function<result<void>(const std::string& path)>;
plugin sql_plugin(sql_open_guard guard = {});
plugin process_plugin(plugin_env& env);
plugin fs_plugin(path_scope scope);
plugin dialog_plugin(plugin_env& env);
plugin shell_open_plugin();
plugin os_plugin();
plugin log_plugin();
plugin app_plugin(plugin_env& env);
plugin event_plugin(plugin_env& env);
plugin path_plugin(plugin_env& env);
plugin window_plugin(plugin_env& env);
plugin webview_plugin(plugin_env& env);

// The file-system plug-in's global scope with "$APPCONFIG" resolved.
path_scope fs_scope_for(const access_authority& authority, const std::string& app_config_dir);

// The web-view target of the process log: each record becomes the event
// "log://log" with {message, level} (level 1 to 5, trace to error). Records
// that reach the main loop after the hub has gone are dropped; the owner of
// the hub clears the forwarder before it goes.
core::log_forwarder log_to_web_views(event_hub& hub);

// The operating-system facts every page receives as it loads:
// {platform, arch, family, osType, version, exeExtension}.
nlohmann::json os_facts();

}  // namespace velmora::shell
