#include "shell/application.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <mutex>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_protocol.hpp"
#include "shell/render_path.hpp"
#include "shell/toolkit_keys.hpp"

namespace velmora::shell {
namespace {

using application_info_ptr = unique_handle<WebKitApplicationInfo, webkit_application_info_unref>;

void finish_request(WebKitURISchemeRequest* request, const protocol_response& response) {
  gbytes_ptr bytes(g_bytes_new(response.body.data(), response.body.size()));
  auto stream = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto reply = gobject_ptr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.mime.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

application::application(app_context context, application_options options)
    : m_context(std::move(context)), m_options(std::move(options)) {}

result<std::unique_ptr<application>> application::create(app_context context,
                                                         application_options options) {
  if (!context.assets) return fail("the application context has no asset table");
  std::unique_ptr<application> self(new application(std::move(context), std::move(options)));
  auto& ctx = self->m_context;

  // A second start is a second process, as one would expect from a
  // desktop program that keeps no shared state between runs.
  const char* id =
      g_application_id_is_valid(ctx.identifier.c_str()) ? ctx.identifier.c_str() : nullptr;
  // The desktop finds a window's entry, and its icon, by the application id:
  // GTK gives Wayland the id itself, and X the program's name as the window's
  // class (WM_CLASS), which is therefore the id too rather than the file's name.
  if (id && !g_get_prgname()) g_set_prgname(id);
  // What the teacher reads where the toolkit names the program (a file
  // chooser the page gives no title) is the product's name, not the id.
  // GLib takes it once per process.
  static std::once_flag named;
  if (!ctx.product_name.empty())
    std::call_once(named, [&] { g_set_application_name(ctx.product_name.c_str()); });
  self->m_app =
      gobject_ptr<GtkApplication>::adopt(gtk_application_new(id, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(self->m_app.get(), "activate", G_CALLBACK(&application::on_activate),
                   self.get());

  std::vector<std::string> scope;
  std::string config_dir = core::app_config_dir(ctx.identifier).string();
  for (const auto& pattern : ctx.security.asset_scope)
    scope.push_back(expand_scope_variables(pattern, config_dir));
  self->m_asset_scope = std::make_shared<const path_scope>(std::move(scope));
  return self;
}

application::~application() {
  m_windows.clear();
  // Every signal this object connected, in one place.
  if (m_web_context) g_signal_handlers_disconnect_by_data(m_web_context.get(), this);
  if (m_app) g_signal_handlers_disconnect_by_data(m_app.get(), this);
}

result<int> application::run(const char* program_name) {
  char* argv[] = {const_cast<char*>(program_name), nullptr};
  int status = g_application_run(G_APPLICATION(m_app.get()), 1, argv);
  if (!m_setup_errors.empty()) return fail(m_setup_errors.front());
  return m_exit_code.value_or(status);
}

void application::quit() {
  g_application_quit(G_APPLICATION(m_app.get()));
}

void application::close_all_windows() {
  const std::vector<window*> open = windows();
  core::log_info("velmora::shell", "Ctrl+Q: closing " + std::to_string(open.size()) +
                                       " window(s) once their pages have taken their keys and "
                                       "finished their writes");
  if (open.empty()) return quit();
  // Each close request waits for its page (input_order.hpp) before the
  // window goes; the program ends with the last one.
  for (window* w : open)
    if (w->gtk_window()) gtk_window_close(w->gtk_window());
}

void application::exit(int code) {
  m_exit_code = code;
  // Closing the windows first lets each web process end cleanly.
  m_windows.clear();
  quit();
}

void application::on_activate(GtkApplication* gtk_app, gpointer data) {
  auto* self = static_cast<application*>(data);
  if (self->m_activated) return;
  self->m_activated = true;

  // "app.quit" (the desktop's Quit) takes the way of Ctrl+Q: each window
  // closes as its close button would, once its page has finished its
  // writes. Ctrl+Q itself is each window's own shortcut, taken after the
  // page (window.cpp), rather than an application accelerator, which GTK
  // runs before the page has seen the keys typed just before it.
  auto quit = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
  g_signal_connect_swapped(
      quit.get(), "activate",
      G_CALLBACK(+[](gpointer app) { static_cast<application*>(app)->close_all_windows(); }), self);
  g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(quit.get()));

  self->m_session =
      gobject_ptr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  disarm_toolkit_keys();  // before the first web view takes a key
  // Installed, the application's icon is in the desktop's icon theme under its
  // id; the windows carry it for the window managers that draw it themselves.
  gtk_window_set_default_icon_name(self->m_context.identifier.c_str());
  choose_render_path();  // before the context starts any web process
  self->m_web_context = gobject_ptr<WebKitWebContext>::adopt(webkit_web_context_new());
  WebKitWebContext* web = self->m_web_context.get();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  for (std::string_view scheme : {page_scheme, asset_scheme}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(web, std::string(page_scheme).c_str(),
                                         &application::on_page_request, self, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(asset_scheme).c_str(),
                                         &application::on_asset_request, self, nullptr);
  if (self->m_options.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(&application::on_automation_started),
                     self);
  }

  for (auto& setup : self->m_options.on_setup) {
    if (auto ok = setup(*self); !ok) {
      self->m_setup_errors.push_back(ok.error().message);
      g_application_quit(G_APPLICATION(gtk_app));
      return;
    }
  }
  self->open_configured_windows();
}

void application::open_configured_windows() {
  for (const auto& config : m_context.windows) {
    if (!config.create) continue;
    auto created = create_window(config);
    if (!created) {
      m_setup_errors.push_back(created.error().message);
      quit();
      return;
    }
  }
}

result<window*> application::create_window(const window_config& config) {
  auto created = window::create(*this, config);
  if (!created) return fail(created.error().message);
  window* w = created->get();
  // A window of the same label whose GtkWindow is already destroyed is
  // replaced.
  m_windows.insert_or_assign(config.label, std::move(*created));
  if (config.visible) w->present();
  return w;
}

window* application::find_window(const std::string& label) const {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

std::vector<window*> application::windows() const {
  std::vector<window*> out;
  // A destroyed window stays in the map until its deferred removal has run.
  for (const auto& [label, w] : m_windows)
    if (w->gtk_window()) out.push_back(w.get());
  return out;
}

void application::forget_window(const std::string& label) {
  // Called from the window's own destroy signal: the object goes once that
  // signal has returned, unless the application has gone first.
  window* gone = find_window(label);
  post_to_main([this, alive = std::weak_ptr<const void>(m_alive), label, gone] {
    if (alive.expired()) return;
    auto it = m_windows.find(label);
    if (it != m_windows.end() && it->second.get() == gone) m_windows.erase(it);
  });
}

void application::attach_web_view(window& w) {
  for (auto& hook : m_options.on_web_view) hook(w);
}

void application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer data) {
  auto* self = static_cast<application*>(data);
  application_info_ptr owned(webkit_application_info_new());
  WebKitApplicationInfo* info = owned.get();
  webkit_application_info_set_name(info, self->m_context.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->m_context.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&application::on_create_automation_view),
                   self);
}

WebKitWebView* application::on_create_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<application*>(data);
  window* main = self->find_window("main");
  if (!main && !self->m_context.windows.empty()) {
    auto created = self->create_window(self->m_context.windows.front());
    if (created) main = *created;
  }
  return main ? main->web_view() : nullptr;
}

void application::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<application*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  finish_request(request, serve_page(*self->m_context.assets, self->m_context.security, uri));
}

void application::on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<application*>(data);
  // The request is held until the file has been read on a worker; WebKit
  // waits for its answer meanwhile.
  auto held = gobject_ptr<WebKitURISchemeRequest>::share(request);
  std::string url = webkit_uri_scheme_request_get_uri(request);
  serve_asset_later(self->m_asset_scope, url, [self, held, url](protocol_response response) {
    // The photos a print may store as their own files.
    if (response.status == 200 && response.mime == "image/jpeg")
      for (window* w : self->windows())
        if (w->web_view() == webkit_uri_scheme_request_get_web_view(held.get()))
          w->note_shown_jpeg(asset_path_for_url(url));
    finish_request(held.get(), response);
  });
}

}  // namespace velmora::shell
