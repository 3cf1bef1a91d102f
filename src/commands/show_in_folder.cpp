/*
 * Runs a chain of GLib callbacks that starts with the session bus, goes on to the ShowItems call,
 * and falls back to opening the parent folder when either step fails. One heap-allocated
 * reveal_job travels along as the user data: each callback takes it into a unique_ptr first and
 * releases it only to the next asynchronous call. The done callback runs at the step that ends the
 * chain, so a failure reaches the caller only when the fallback fails too.
 */
#include "commands/show_in_folder.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"

namespace velmora::commands {
namespace {

using variant_ptr = unique_handle<GVariant, g_variant_unref>;

// "file:///…" for a local path, escaped as a URI.
gchar* file_uri(const std::string& path) {
  // The URI is an allocation of its own that outlives the GFile dropped here; both callers hold it
  // in a gchar_ptr.
  return g_file_get_uri(gobject_ptr<GFile>::adopt(g_file_new_for_path(path.c_str())).get());
}

struct reveal_job {
  std::string path;
  std::function<void(result<void>)> done;
};

void on_folder_opened(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<reveal_job> job(static_cast<reveal_job*>(data));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(res, &raw)) {
    gerror_ptr error(raw);
    job->done(fail(raw->message));
    return;
  }
  job->done({});
}

void open_containing_folder(std::unique_ptr<reveal_job> job) {
  std::filesystem::path folder = std::filesystem::path(job->path).parent_path();
  // A bare name such as "a.txt" has an empty parent path, so the current folder stands in.
  if (folder.empty()) folder = ".";
  gchar_ptr uri(file_uri(folder.string()));
  g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, &on_folder_opened,
                                          job.release());
}

void on_show_items(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<reveal_job> job(static_cast<reveal_job*>(data));
  GError* raw = nullptr;
  if (variant_ptr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw)}) {
    job->done({});
    return;
  }
  gerror_ptr error(raw);
  core::log_debug("velmora::commands", std::string("no file manager answered: ") + raw->message);
  open_containing_folder(std::move(job));
}

void on_bus(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<reveal_job> job(static_cast<reveal_job*>(data));
  GError* raw = nullptr;
  auto bus = gobject_ptr<GDBusConnection>::adopt(g_bus_get_finish(res, &raw));
  if (!bus) {
    gerror_ptr error(raw);
    open_containing_folder(std::move(job));
    return;
  }
  gchar_ptr uri(file_uri(job->path));
  // ShowItems takes an array of URIs, hence the null-terminated list of one; g_variant_new copies
  // the strings, so uri may go when this function returns.
  const gchar* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, &on_show_items, job.release());
}

}  // namespace

void show_in_folder(const std::string& path, std::function<void(result<void>)> done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, new reveal_job{path, std::move(done)});
}

}  // namespace velmora::commands
