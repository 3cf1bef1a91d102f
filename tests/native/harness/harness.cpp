// The test harness: the production SQL, file-system, path, log, event,
// application and OS plug-ins, the two site commands (get_version,
// get_changelog), the settings write (save_settings) and the data folder's
// watch (watch_data_folder) behind JSON lines on standard input and
// output, judged by the real allowed command table, so that the page's data-layer tests run against
// them and a real SQLite file.
//
// In:  {"id": 1, "cmd": "plugin:sql|load", "args": {...}, "window": "main"}
// Out: {"type": "reply", "id": 1, "ok": true, "value": ...}
//      {"type": "reply", "id": 1, "ok": false, "error": "text"}
//      {"type": "event", "window": "main", "handler": 3, "event": {"event", "id", "payload"}}
// The log goes to Velmora.log in $XDG_STATE_HOME/fr.velmora-app only:
// standard output is the protocol.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "commands/data_folder_watch.hpp"
#include "commands/settings_file.hpp"
#include "commands/site_documents.hpp"
#include "config/allowed_commands.hpp"
#include "config/app_context.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "shell/event_hub.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/router.hpp"

namespace {

using nlohmann::json;
using namespace velmora;

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct harness {
  shell::app_context context;
  shell::event_hub events;
  shell::plugin_env env;
  std::unique_ptr<shell::command_router> router;
  GMainLoop* loop = nullptr;
  std::string pending;  // a partial line read from standard input

  void handle_line(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    json message = json::parse(line, nullptr, false);
    json id = message.is_object() ? message.value("id", json(nullptr)) : json(nullptr);
    auto reply = std::make_shared<shell::reply>([id](bool ok, std::string text) {
      write_line("{\"type\":\"reply\",\"id\":" + id.dump() + ",\"ok\":" + (ok ? "true" : "false") +
                 (ok ? ",\"value\":" : ",\"error\":") + text + "}");
    });
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
      return reply->reject("the harness expects {\"id\", \"cmd\", \"args\"} on each line");
    shell::invoke_request request;
    request.command = message["cmd"].get<std::string>();
    request.args = message.value("args", json::object());
    request.window_label = message.value("window", std::string("main"));
    request.webview_label = request.window_label;
    router->route(shell::call{std::move(request), std::move(reply)});
  }

  static gboolean on_input(gint fd, GIOCondition condition, gpointer data) {
    auto* self = static_cast<harness*>(data);
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      self->pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0, end;
      while ((end = self->pending.find('\n', start)) != std::string::npos) {
        self->handle_line(self->pending.substr(start, end - start));
        start = end + 1;
      }
      self->pending.erase(0, start);
      return G_SOURCE_CONTINUE;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
    // End of input: the test run is over.
    g_main_loop_quit(self->loop);
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

int main() {
  harness h;
  h.context.product_name = app::product_name;
  h.context.version = app::app_version;
  h.context.identifier = app::app_identifier;
  h.context.package.name = app::product_name;

  core::log_setup log;
  log.folder = core::app_log_dir(h.context.identifier);
  log.file_name = h.context.package.name + ".log";
  log.to_stdout = false;
  log.forward = shell::log_to_web_views(h.events);
  if (auto ok = core::init_logging(log); !ok) {
    std::cerr << ok.error().message << '\n';
    return 1;
  }

  h.context.authority = app::allowed_command_table();
  h.env = {.context = &h.context, .app = nullptr, .events = &h.events};
  h.events.set_deliverer([](const std::string& label, long long handler, const json& event) {
    json line = {{"type", "event"}, {"window", label}, {"handler", handler}, {"event", event}};
    write_line(line.dump(-1, ' ', false, json::error_handler_t::replace));
  });

  h.router = std::make_unique<shell::command_router>(h.context.authority);
  h.router->add_plugin(shell::sql_plugin());
  h.router->add_plugin(shell::fs_plugin(shell::fs_scope_for(
      h.context.authority, core::app_config_dir(h.context.identifier).string())));
  h.router->add_plugin(shell::os_plugin());
  h.router->add_plugin(shell::log_plugin());
  h.router->add_plugin(shell::app_plugin(h.env));
  h.router->add_plugin(shell::event_plugin(h.env));
  h.router->add_plugin(shell::path_plugin(h.env));
  // The two site commands, fetching from VELMORA_SITE_URL like the program,
  // the settings write and the data folder's watch, told as the program tells
  // its windows.
  commands::set_change_teller(
      [&h](const json& payload) { h.events.emit(commands::data_folder_changed_event, payload); });
  h.router->set_app_commands([](shell::call& c) {
    if (c.request.command == "get_version") {
      commands::get_version_task(c.answer);
    } else if (c.request.command == "get_changelog") {
      commands::get_changelog_task(c.answer);
    } else if (c.request.command == "watch_data_folder") {
      shell::answer_with(
          c.answer, commands::watch_data_folder(c.request.args.value("folder", std::string())));
    } else if (c.request.command == "save_settings") {
      const auto& args = c.request.args;
      auto text = [&](const char* key) { return args.value(key, std::string()); };
      shell::answer_with(c.answer, commands::merge_settings_texts(text("folder"), text("changes"),
                                                                  text("fallback")));
    } else {
      return false;
    }
    return true;
  });

  h.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &harness::on_input,
                &h);
  write_line("{\"type\":\"ready\"}");
  g_main_loop_run(h.loop);
  g_main_loop_unref(h.loop);
  commands::set_change_teller(nullptr);
  core::set_log_forwarder(nullptr);
  return 0;
}
