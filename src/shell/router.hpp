// The one entry point of page calls: the origin check, the allowed command
// table for plug-in operations, the plug-in registry and the application's
// own command dispatcher. No handler runs before the permission check, and
// each runs where its operation's entry says (placement.hpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/acl.hpp"
#include "shell/call.hpp"
#include "shell/plugin.hpp"

namespace velmora::shell {

// Serves the application's own commands; returns false for a name it does
// not serve (the router then answers "Command … not found").
using app_command_handler = std::function<bool(call&)>;

class command_router {
 public:
  explicit command_router(access_authority authority);

  void add_plugin(plugin p);
  void set_app_commands(app_command_handler handler);
  // The plug-in names in registration order.
  std::vector<std::string> plugin_names() const;
  const access_authority& authority() const { return m_authority; }

  // Answers the call, now or later; never throws.
  void route(call c) const;

 private:
  struct found {
    const operation_entry* entry = nullptr;
    serial_worker* queue = nullptr;
  };
  found find_operation(const std::string& plugin_name, const std::string& op) const;

  access_authority m_authority;
  std::vector<plugin> m_plugins;
  app_command_handler m_app_commands;
};

}  // namespace velmora::shell
