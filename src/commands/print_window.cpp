#include "commands/print_window.hpp"

#include <nlohmann/json.hpp>

#include "shell/application.hpp"
#include "shell/main_loop.hpp"
#include "shell/window.hpp"

namespace velmora::commands {

result<void> open_print_window(shell::application& app) {
  // Everything but the label, page and title is the shell's default for a
  // new window: no size or position of its own.
  shell::window_config config{
      .label = print_window_label, .url = print_page_url, .title = print_window_title};
  auto created = app.create_window(config);
  if (!created) {
    // The teacher who presses "Imprimer" again is looking for the print
    // window: the open one comes to the front, unchanged, and the call is
    // still refused.
    if (shell::window* existing = app.find_window(print_window_label);
        existing && existing->gtk_window())
      existing->present();
    return fail(created.error().message);
  }
  (*created)->maximize();
  // The window lives until the teacher closes it; its label is then free.
  return {};
}

void print_notebook_task(shell::application* app, shell::reply_ptr answer) {
  // GTK is touched on the main loop only; the answer waits neither for the
  // window to show nor for its page to load.
  shell::post_to_main([app, answer = std::move(answer)] {
    if (!app) return answer->reject("no application is running");
    auto opened = open_print_window(*app);
    if (!opened) return answer->reject(opened.error().message);
    answer->resolve(nlohmann::json(nullptr));
  });
}

}  // namespace velmora::commands
