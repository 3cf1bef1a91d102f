// The shell plug-in's open operation: web and mail addresses go to the
// default application. Nothing else is opened, and the page never waits for
// the launched program.
#include <gio/gio.h>

#include "core/gobject_ptr.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

bool may_open(const std::string& uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:"})
    if (uri.size() > scheme.size() && uri.compare(0, scheme.size(), scheme) == 0) return true;
  return false;
}

void launched(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<reply_ptr> answer(static_cast<reply_ptr*>(data));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(res, &raw)) {
    gerror_ptr error(raw);
    (*answer)->reject(raw->message);
    return;
  }
  (*answer)->resolve(nlohmann::json(nullptr));
}

}  // namespace

plugin shell_open_plugin() {
  plugin p{"shell", {}};
  p.operations["open"] = [](call& c) {
    struct open_args {
      std::string path;
    };
    auto a = args_of(c).read(arg("path", &open_args::path));
    if (!a) return c.answer->reject(a.error().message);
    if (!may_open(a->path))
      return c.answer->reject("only http, https and mailto addresses may be opened: " + a->path);
    g_app_info_launch_default_for_uri_async(a->path.c_str(), nullptr, nullptr, &launched,
                                            new reply_ptr(c.answer));
  };
  return p;
}

}  // namespace velmora::shell
