#include "main/wiring.hpp"

#include "core/log.hpp"
#include "core/paths.hpp"

namespace velmora::app {

result<void> wire_application(const shell::app_context& context,
                              shell::application_options& options) {
  core::log_setup log;
  log.folder = core::app_log_dir(context.identifier);
  log.file_name = context.package.name + ".log";
  log.to_stdout = true;
  if (auto ok = core::init_logging(log); !ok) return ok;
  core::log_info("velmora", "starting " + context.product_name + " " + context.version);
  return {};
}

}  // namespace velmora::app
