#include "main/wiring.hpp"

#include "commands/data_folder_guard.hpp"
#include "commands/data_folder_watch.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "main/dispatcher.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::app {

void register_plugins(shell::shell_runtime& runtime, const shell::app_context& context) {
  auto& router = runtime.router();
  auto& env = runtime.env();
  // No database is opened in a folder whose data a move is taking away.
  router.add_plugin(shell::sql_plugin(&commands::may_open_database));
  router.add_plugin(shell::process_plugin(env));
  router.add_plugin(shell::fs_plugin(
      shell::fs_scope_for(context.authority, core::app_config_dir(context.identifier).string())));
  router.add_plugin(shell::dialog_plugin(env));
  router.add_plugin(shell::shell_open_plugin());
  router.add_plugin(shell::os_plugin());
  router.add_plugin(shell::log_plugin());
  // The shell's own plug-ins.
  router.add_plugin(shell::app_plugin(env));
  router.add_plugin(shell::event_plugin(env));
  router.add_plugin(shell::path_plugin(env));
  router.add_plugin(shell::window_plugin(env));
  router.add_plugin(shell::webview_plugin(env));
  router.set_app_commands(&dispatch_command);
  // A change of the data folder's files is told to every window of this
  // process; it comes on the main loop, where the hub lives.
  commands::set_change_teller([hub = &runtime.events(),
                               alive = runtime.events().lifetime()](const nlohmann::json& payload) {
    if (!alive.expired()) hub->emit(commands::data_folder_changed_event, payload);
  });
}

result<std::shared_ptr<shell::shell_runtime>> wire_application(
    const shell::app_context& context, shell::application_options& options) {
  auto runtime = std::make_shared<shell::shell_runtime>(context);
  register_plugins(*runtime, context);

  core::log_setup log;
  log.folder = core::app_log_dir(context.identifier);
  log.file_name = context.package.name + ".log";
  log.to_stdout = true;
  if (auto ok = core::init_logging(log); !ok) return velmora::unexpected(ok.error());
  // The runtime takes the web-view target away again before its event hub
  // goes, so a record logged late at exit reaches nothing destroyed.
  runtime->forward_log();
  shell::shell_runtime::install(runtime, options);
  core::log_info("velmora", "starting " + context.product_name + " " + context.version);
  return runtime;
}

}  // namespace velmora::app
