// Velmora's process entry: logging, the plug-ins, the command dispatcher, the
// application context built on its own thread, then the shell's main loop.

#include <cstring>
#include <iostream>
#include <string>

#include "commands/data_folder_guard.hpp"
#include "config/app_context.hpp"
#include "core/paths.hpp"
#include "main/startup.hpp"
#include "main/wiring.hpp"
#include "shell/application.hpp"

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  // WebKitWebDriver starts the program with this flag to drive its window;
  // nothing else of the command line is read.
  const bool automation = has_flag(argc, argv, "--automation");
  const char* program = argv[0];

  app::startup_steps steps;
  steps.build_context = [] { return app::build_app_context(); };
  steps.run_shell = [automation, program](shell::app_context context) -> result<int> {
    shell::application_options options;
    options.automation = automation;
    if (auto wired = app::wire_application(context, options); !wired)
      return fail(wired.error().message);
    // Before any page can open the database: wait while another window moves
    // the data, then finish or undo a move that a killed run left half done.
    // What keeps the data folder closed reaches the page, which says it in
    // place of the start-up.
    if (auto refusal = commands::guard_data_folder(core::app_config_dir(context.identifier)))
      context.page_facts["dataFolderRefusal"] = commands::refusal_fact(*refusal);
    auto created = shell::application::create(std::move(context), std::move(options));
    if (!created) return fail(created.error().message);
    return (*created)->run(program);
  };
  return app::start(steps, std::cerr);
}
