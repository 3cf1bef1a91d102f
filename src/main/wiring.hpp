// Turns the generic shell into this application: the log targets, the
// plug-ins in their order and the command dispatcher.
#pragma once

#include <memory>

#include "core/result.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/runtime.hpp"

namespace velmora::app {

// Registers the plug-ins in the application's order (SQL, process, file
// system, dialog, shell, OS, log), then the shell's own (app, event, path,
// window, web view), and installs dispatch_command.
void register_plugins(shell::shell_runtime& runtime, const shell::app_context& context);

// Sets up logging (log file, standard output, web views) and the runtime,
// and installs its hooks in `options`, which then own the runtime: it goes
// with the application built from them.
result<std::shared_ptr<shell::shell_runtime>> wire_application(const shell::app_context& context,
                                                               shell::application_options& options);

}  // namespace velmora::app
