// The process plug-in: end the program, or start it anew and end this run.
#include <glib.h>

#include <filesystem>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/application.hpp"
#include "shell/main_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

result<void> start_again() {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return fail("cannot find the running program: " + ec.message());
  // The new process takes no argument: the program reads none.
  char* argv[] = {exe.data(), nullptr};
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw)) {
    gerror_ptr error(raw);
    return fail("cannot start " + exe + ": " + raw->message);
  }
  return {};
}

}  // namespace

plugin process_plugin(plugin_env& env) {
  plugin_env* e = &env;
  plugin p{"process", {}};
  p.operations["exit"] = [e](call& c) {
    json code = args_of(c).raw("code");
    int status = code.is_number_integer() ? code.get<int>() : 0;
    c.answer->resolve(json(nullptr));
    // The loop ends after this answer has left.
    post_to_main([e, status] {
      if (e->app) e->app->exit(status);
    });
  };
  // Starting a program forks this one: done on a worker; the loop ends
  // after the answer has left.
  p.operations["restart"] = {[e](call& c) {
                               if (auto started = start_again(); !started)
                                 return c.answer->reject(started.error().message);
                               core::log_info("velmora::shell", "restarting");
                               c.answer->resolve(json(nullptr));
                               post_to_main([e] {
                                 if (e->app) e->app->exit(0);
                               });
                             },
                             runs_on::worker};
  return p;
}

}  // namespace velmora::shell
