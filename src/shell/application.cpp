#include "shell/application.hpp"

#include <libsoup/soup.h>

#include <cstring>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_protocol.hpp"
#include "shell/render_path.hpp"

namespace velmora::shell {
namespace {

constexpr const char* log_target = "velmora::shell";

void finish_request(WebKitURISchemeRequest* request, const protocol_response& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

}  // namespace

application::application(app_context context, application_options options)
    : m_context(std::move(context)), m_options(std::move(options)) {}

result<std::unique_ptr<application>> application::create(app_context context,
                                                         application_options options) {
  if (!context.assets) return fail("the application context has no asset table");
  std::unique_ptr<application> self(new application(std::move(context), std::move(options)));
  auto& ctx = self->m_context;

  // A second start is a second process, as the teacher would expect from a
  // desktop program that keeps no shared state between runs.
  const char* id =
      g_application_id_is_valid(ctx.identifier.c_str()) ? ctx.identifier.c_str() : nullptr;
  self->m_app = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(self->m_app, "activate", G_CALLBACK(&application::on_activate), self.get());

  std::vector<std::string> scope;
  std::string config_dir = core::app_config_dir(ctx.identifier).string();
  for (const auto& pattern : ctx.security.asset_scope)
    scope.push_back(expand_scope_variables(pattern, config_dir));
  self->m_asset_scope = path_scope(std::move(scope));
  return self;
}

application::~application() {
  m_windows.clear();
  if (m_session) g_object_unref(m_session);
  if (m_web_context) g_object_unref(m_web_context);
  if (m_app) g_object_unref(m_app);
}

result<int> application::run(const char* program_name) {
  char* argv[] = {const_cast<char*>(program_name), nullptr};
  int status = g_application_run(G_APPLICATION(m_app), 1, argv);
  if (!m_setup_errors.empty()) return fail(m_setup_errors.front());
  return m_exit_code.value_or(status);
}

void application::quit() {
  g_application_quit(G_APPLICATION(m_app));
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

  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect_swapped(
      quit, "activate", G_CALLBACK(+[](gpointer app) { g_application_quit(G_APPLICATION(app)); }),
      gtk_app);
  g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(gtk_app, "app.quit", quit_accels);

  self->m_session = webkit_network_session_new_ephemeral();
  choose_render_path();  // before the context starts any web process
  self->m_web_context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->m_web_context);
  for (std::string_view scheme : {page_scheme, asset_scheme}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(self->m_web_context, std::string(page_scheme).c_str(),
                                         &application::on_page_request, self, nullptr);
  webkit_web_context_register_uri_scheme(self->m_web_context, std::string(asset_scheme).c_str(),
                                         &application::on_asset_request, self, nullptr);
  if (self->m_options.automation) {
    webkit_web_context_set_automation_allowed(self->m_web_context, TRUE);
    g_signal_connect(self->m_web_context, "automation-started",
                     G_CALLBACK(&application::on_automation_started), self);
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
  m_windows.emplace(config.label, std::move(*created));
  if (config.visible) w->present();
  return w;
}

window* application::find_window(const std::string& label) const {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

std::vector<window*> application::windows() const {
  std::vector<window*> out;
  for (const auto& [label, w] : m_windows) out.push_back(w.get());
  return out;
}

void application::forget_window(const std::string& label) {
  m_windows.erase(label);
}

void application::attach_web_view(window& w) {
  for (auto& hook : m_options.on_web_view) hook(w);
}

void application::post_to_main(std::function<void()> task) {
  shell::post_to_main(std::move(task));
}

void application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer data) {
  auto* self = static_cast<application*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->m_context.product_name.c_str());
  webkit_application_info_set_version(info, 1, 2, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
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
  std::string path = asset_path_for_url(webkit_uri_scheme_request_get_uri(request));
  protocol_response response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  if (!self->m_asset_scope.allows(path)) {
    core::log_error(log_target, std::string(asset_refusal_log) + path);
    response.status = 403;
    response.mime = "text/plain";
    response.body = "Forbidden";
    finish_request(request, response);
    return;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &raw)) {
    gerror_ptr error(raw);
    response.status = g_error_matches(raw, G_FILE_ERROR, G_FILE_ERROR_NOENT) ? 404 : 500;
    response.mime = "text/plain";
    response.body = raw->message;
    finish_request(request, response);
    return;
  }
  response.body.assign(contents, length);
  g_free(contents);
  response.mime = mime_type_for(path, response.body);
  finish_request(request, response);
}

}  // namespace velmora::shell
