#include "main/dispatcher.hpp"

#include <array>
#include <iostream>
#include <string_view>

#include "commands/all_pictures.hpp"
#include "commands/move_data.hpp"
#include "commands/print_window.hpp"
#include "commands/sha256_hash.hpp"
#include "commands/show_in_folder.hpp"
#include "commands/site_documents.hpp"
#include "shell/args.hpp"
#include "shell/main_loop.hpp"
#include "shell/plugin.hpp"
#if VELMORA_HAVE_PICTURE
#include "commands/picture/copy_picture.hpp"
#endif

namespace velmora::app {
namespace {

using nlohmann::json;
using shell::arg_reader;
using shell::call;

void move_data(call& c, const arg_reader& args) {
  auto src = args.string("srcFolder");
  if (!src) return c.answer->reject(src.error().message);
  auto target = args.string("targetFolder");
  if (!target) return c.answer->reject(target.error().message);
  // Clearing a target's old pictures can take a while: off the main thread.
  shell::run_in_background([src = *src, target = *target, answer = c.answer] {
    auto moved = commands::move_data(src, target);
    if (!moved) return answer->reject(moved.error().message);
    answer->resolve(json(true));
  });
}

void copy_picture(call& c, const arg_reader& args) {
  auto src = args.string("src");
  if (!src) return c.answer->reject(src.error().message);
  auto dest = args.string("dest");
  if (!dest) return c.answer->reject(dest.error().message);
  auto resize = args.boolean("resize");
  if (!resize) return c.answer->reject(resize.error().message);
#if VELMORA_HAVE_PICTURE
  // Decoding and shrinking a picture takes long: it runs on a worker so the
  // window keeps answering, and the reply comes back through the main loop.
  shell::run_in_background([src = *src, dest = *dest, resize = *resize, answer = c.answer] {
    auto copied = commands::copy_picture(src, dest, resize);
    if (!copied) return answer->reject(copied.error().message);
    answer->resolve(json(*copied));
  });
#else
  c.answer->reject(not_implemented_text);
#endif
}

void get_all_pictures(call& c, const arg_reader& args) {
  auto folder = args.string("picturesPath");
  if (!folder) return c.answer->reject(folder.error().message);
  shell::run_in_background([folder = *folder, answer = c.answer] {
    auto names = commands::get_all_pictures(folder, std::cout);
    if (!names) return answer->reject(names.error().message);
    answer->resolve(json(*names));
  });
}

void show_in_folder(call& c, const arg_reader& args) {
  auto path = args.string("path");
  if (!path) return c.answer->reject(path.error().message);
  commands::show_in_folder(*path, [answer = c.answer](result<void> shown) {
    if (!shown) return answer->reject(shown.error().message);
    answer->resolve(json(nullptr));
  });
}

void get_sha256_hash(call& c, const arg_reader& args) {
  auto text = args.string("strToHash");
  if (!text) return c.answer->reject(text.error().message);
  c.answer->resolve(json(commands::get_sha256_hash(*text)));
}

void print_notebook(call& c, const arg_reader&) {
  commands::print_notebook_task(c.request.app, c.answer);
}

struct command_entry {
  std::string_view name;
  void (*run)(call&, const arg_reader&);
};

constexpr std::array<command_entry, 8> commands_table{{
    {"move_data", &move_data},
    {"copy_picture", &copy_picture},
    {"get_all_pictures", &get_all_pictures},
    {"show_in_folder", &show_in_folder},
    {"get_sha256_hash", &get_sha256_hash},
    {"get_version", [](call& c, const arg_reader&) { commands::get_version_task(c.answer); }},
    {"get_changelog", [](call& c, const arg_reader&) { commands::get_changelog_task(c.answer); }},
    {"print_notebook", &print_notebook},
}};

}  // namespace

bool dispatch_command(call& c) {
  const std::string& name = c.request.command;
  // Every name is 9 to 16 bytes long: others fail at once.
  if (name.size() < 9 || name.size() > 16) return false;
  for (const auto& entry : commands_table) {
    if (entry.name != name) continue;
    entry.run(c, arg_reader(c.request, name));
    return true;
  }
  return false;
}

}  // namespace velmora::app
