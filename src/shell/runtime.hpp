// The shell's command side for one application: the router with its
// plug-ins, the event hub, and the hooks that attach the bridge to every
// web view and deliver events into the pages.
#pragma once

#include <memory>

#include "shell/application.hpp"
#include "shell/event_hub.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/router.hpp"

namespace velmora::shell {

class shell_runtime {
 public:
  explicit shell_runtime(const app_context& context);
  ~shell_runtime();
  shell_runtime(const shell_runtime&) = delete;
  shell_runtime& operator=(const shell_runtime&) = delete;

  command_router& router() { return m_router; }
  event_hub& events() { return m_events; }
  plugin_env& env() { return m_env; }

  // Installs the hooks in the options: binding to the application once it
  // runs, and the bridge on every web view. The runtime must outlive the
  // application built from these options (the hooks share its ownership).
  static void install(const std::shared_ptr<shell_runtime>& self, application_options& options);

  // Sends the process log to the web views as events, until the runtime
  // goes: its destructor takes the forwarder away before the hub.
  void forward_log();

 private:
  void bind(application& app);
  void attach(window& w);
  void deliver(const std::string& label, long long handler, const nlohmann::json& event);

  event_hub m_events;
  command_router m_router;
  plugin_env m_env;
  nlohmann::json m_os;
  bool m_forwarding_log = false;
};

}  // namespace velmora::shell
