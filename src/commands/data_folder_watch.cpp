#include "commands/data_folder_watch.hpp"

#include <gio/gio.h>

#include <array>
#include <string_view>

#include "core/gobject_ptr.hpp"

namespace velmora::commands {
namespace {

// A burst of writes (a transaction's pages, the checkpoint after it) is told
// at most this often per entry: the page re-reads once, not once per page.
constexpr int rate_limit_ms = 100;

struct watch_state {
  change_teller tell;
  gobject_ptr<GFileMonitor> monitor;
  gulong handler = 0;
};

watch_state& state() {
  static watch_state s;
  return s;
}

void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
      break;
    default:
      return;
  }
  // A file replaced whole (settings.json) is a temporary file renamed over
  // it: the entry that changed is the rename's target.
  GFile* entry = (event == G_FILE_MONITOR_EVENT_RENAMED && other) ? other : file;
  gchar_ptr name(g_file_get_basename(entry));
  if (!name || !is_watched_entry(name.get())) return;
  if (state().tell) state().tell({{"file", name.get()}});
}

void stop() {
  watch_state& s = state();
  if (s.monitor && s.handler) g_signal_handler_disconnect(s.monitor.get(), s.handler);
  if (s.monitor) g_file_monitor_cancel(s.monitor.get());
  s.handler = 0;
  s.monitor = {};
}

}  // namespace

bool is_watched_entry(const std::string& name) {
  static constexpr std::array<std::string_view, 3> entries{"data.sqlite", "data.sqlite-wal",
                                                           "settings.json"};
  for (auto entry : entries)
    if (name == entry) return true;
  return false;
}

void set_change_teller(change_teller tell) {
  if (!tell) stop();
  state().tell = std::move(tell);
}

result<void> watch_data_folder(const std::string& folder) {
  stop();
  auto dir = gobject_ptr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
  GError* raw = nullptr;
  auto monitor = gobject_ptr<GFileMonitor>::adopt(
      g_file_monitor_directory(dir.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw));
  gerror_ptr error(raw);
  if (!monitor) return fail("cannot watch " + folder + ": " + (error ? error->message : "unknown"));
  g_file_monitor_set_rate_limit(monitor.get(), rate_limit_ms);
  watch_state& s = state();
  s.handler = g_signal_connect(monitor.get(), "changed", G_CALLBACK(on_changed), nullptr);
  s.monitor = std::move(monitor);
  return {};
}

}  // namespace velmora::commands
