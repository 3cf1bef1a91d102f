// Turns the generic shell into this application: the log targets, the
// plug-ins in their order and the command dispatcher.
#pragma once

#include "core/result.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"

namespace velmora::app {

result<void> wire_application(const shell::app_context& context,
                              shell::application_options& options);

}  // namespace velmora::app
