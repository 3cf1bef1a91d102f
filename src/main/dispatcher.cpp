#include "main/dispatcher.hpp"

#include <array>
#include <iostream>
#include <string_view>

#include "commands/all_pictures.hpp"
#include "commands/data_folder_guard.hpp"
#include "commands/data_folder_watch.hpp"
#include "commands/picture/copy_picture.hpp"
#include "commands/print_window.hpp"
#include "commands/settings_file.hpp"
#include "commands/sha256_hash.hpp"
#include "commands/show_in_folder.hpp"
#include "commands/site_documents.hpp"
#include "shell/args.hpp"
#include "shell/placement.hpp"
#include "shell/plugin.hpp"

namespace velmora::app {
namespace {

using shell::arg;
using shell::arg_reader;
using shell::call;
using shell::path_arg;
using shell::runs_on;

// Each command reads its arguments into a struct of its own in one call;
// the first key that cannot be read rejects the call with its text.

struct move_args {
  std::string src_folder, target_folder;
};
void move_data(call& c, const arg_reader& args) {
  auto a = args.read(path_arg("srcFolder", &move_args::src_folder),
                     path_arg("targetFolder", &move_args::target_folder));
  if (!a) return c.answer->reject(a.error().message);
  auto moved = commands::move_data_under_guard(a->src_folder, a->target_folder);
  if (!moved) return c.answer->reject(moved.error().message);
  c.answer->resolve(nlohmann::json(true));
}

struct picture_args {
  std::string src, dest;
  bool resize = false;
};
void copy_picture(call& c, const arg_reader& args) {
  auto a = args.read(path_arg("src", &picture_args::src), path_arg("dest", &picture_args::dest),
                     arg("resize", &picture_args::resize));
  if (!a) return c.answer->reject(a.error().message);
  shell::answer_with(c.answer, commands::copy_picture(a->src, a->dest, a->resize));
}

struct listing_args {
  std::string folder;
};
void get_all_pictures(call& c, const arg_reader& args) {
  auto a = args.read(path_arg("picturesPath", &listing_args::folder));
  if (!a) return c.answer->reject(a.error().message);
  shell::answer_with(c.answer, commands::get_all_pictures(a->folder, std::cout));
}

struct reveal_args {
  std::string path;
};
void show_in_folder(call& c, const arg_reader& args) {
  auto a = args.read(path_arg("path", &reveal_args::path));
  if (!a) return c.answer->reject(a.error().message);
  commands::show_in_folder(a->path,
                           [answer = c.answer](result<void> shown) { answer_with(answer, shown); });
}

struct hash_args {
  std::string text;
};
void get_sha256_hash(call& c, const arg_reader& args) {
  auto a = args.read(arg("strToHash", &hash_args::text));
  if (!a) return c.answer->reject(a.error().message);
  c.answer->resolve(nlohmann::json(commands::get_sha256_hash(a->text)));
}

struct settings_args {
  std::string folder, changes, fallback;
};
void save_settings(call& c, const arg_reader& args) {
  auto a =
      args.read(path_arg("folder", &settings_args::folder), arg("changes", &settings_args::changes),
                arg("fallback", &settings_args::fallback));
  if (!a) return c.answer->reject(a.error().message);
  shell::answer_with(c.answer, commands::merge_settings_texts(a->folder, a->changes, a->fallback));
}

struct watch_args {
  std::string folder;
};
void watch_data_folder(call& c, const arg_reader& args) {
  auto a = args.read(path_arg("folder", &watch_args::folder));
  if (!a) return c.answer->reject(a.error().message);
  shell::answer_with(c.answer, commands::watch_data_folder(a->folder));
}

void print_notebook(call& c, const arg_reader&) {
  commands::print_notebook_task(c.request.app, c.answer);
}

struct command_entry {
  std::string_view name;
  void (*run)(call&, const arg_reader&);
  // Where the command runs: the handlers above are plain, and only this
  // table sends one to a worker.
  runs_on where;
};

// On a worker: what blocks on the disk (a move that may clear a target's old
// pictures, a settings write that waits for another window's, decoding and shrinking a picture,
// listing the pictures). On the main loop: the window and the desktop (GTK, D-Bus), the digest, the
// data folder's watch (its monitor tells the main loop), and the two fetches, which run on the main
// loop without holding any thread while they wait.
constexpr std::array<command_entry, 10> commands_table{{
    {"move_data", &move_data, runs_on::worker},
    {"save_settings", &save_settings, runs_on::worker},
    {"copy_picture", &copy_picture, runs_on::worker},
    {"get_all_pictures", &get_all_pictures, runs_on::worker},
    {"show_in_folder", &show_in_folder, runs_on::main_loop},
    {"get_sha256_hash", &get_sha256_hash, runs_on::main_loop},
    {"get_version", [](call& c, const arg_reader&) { commands::get_version_task(c.answer); },
     runs_on::main_loop},
    {"get_changelog", [](call& c, const arg_reader&) { commands::get_changelog_task(c.answer); },
     runs_on::main_loop},
    {"print_notebook", &print_notebook, runs_on::main_loop},
    {"watch_data_folder", &watch_data_folder, runs_on::main_loop},
}};

}  // namespace

bool dispatch_command(call& c) {
  for (const auto& entry : commands_table) {
    if (entry.name != c.request.command) continue;
    shell::run_at(
        entry.where,
        [run = entry.run](call& placed) {
          run(placed, arg_reader(placed.request, placed.request.command));
        },
        c);
    return true;
  }
  return false;
}

}  // namespace velmora::app
