#include "shell/bridge.hpp"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/page_protocol.hpp"
#include "shell/window.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

constexpr const char* handler_name = "velmora";

std::string to_script_json(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// The WebKit reply of one message, held until the call is answered.
struct script_reply_refs {
  static void ref(WebKitScriptMessageReply* r) { webkit_script_message_reply_ref(r); }
  static void unref(WebKitScriptMessageReply* r) { webkit_script_message_reply_unref(r); }
};
using script_reply = gobject_ptr<WebKitScriptMessageReply, script_reply_refs>;

struct user_script_refs {
  static void ref(WebKitUserScript* s) { webkit_user_script_ref(s); }
  static void unref(WebKitUserScript* s) { webkit_user_script_unref(s); }
};
using user_script = gobject_ptr<WebKitUserScript, user_script_refs>;

// What the message handler knows of its window. The web view pointer is
// weak: it turns null when the view goes, and later messages are dropped.
struct bridge_binding {
  std::string label;
  WebKitWebView* view;
  const command_router* router;
  application* app;
  ~bridge_binding() {
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
};

// WebKit writes every reply value out with its one shared script context,
// whatever context the value was made in, and replaces that context once it
// has gone unused for ten seconds: a value made in another context belongs
// to another JavaScript machine, and writing it out corrupts the heap (the
// process died so on answers given after a quiet spell). Every message and
// every reply value uses the shared context, so while the latest of them is
// less than ten seconds old, the context of the latest message is still
// WebKit's. Main thread only.
struct shared_script_context {
  gobject_ptr<JSCContext> latest;
  gint64 last_use = 0;  // g_get_monotonic_time()
};

shared_script_context& shared_context() {
  // Never destroyed: releasing a script context after WebKit has gone at
  // exit would touch what is no longer there.
  static auto* shared = new shared_script_context;
  return *shared;
}

// Well short of WebKit's ten seconds.
constexpr gint64 shared_context_safe_idle = 8 * G_USEC_PER_SEC;

void noted_message(JSCValue* value) {
  auto& shared = shared_context();
  JSCContext* context = jsc_value_get_context(value);
  if (shared.latest.get() != context) shared.latest = gobject_ptr<JSCContext>::share(context);
  shared.last_use = g_get_monotonic_time();
}

// Answers with the page's envelope: as a reply value while WebKit's shared
// context is known, else as the reply's error message, a plain text that
// carries no script value (bridge.js reads the envelope from either).
void send_answer(WebKitScriptMessageReply* reply, const std::string& envelope) {
  auto& shared = shared_context();
  if (shared.latest && g_get_monotonic_time() - shared.last_use < shared_context_safe_idle) {
    auto answer =
        gobject_ptr<JSCValue>::adopt(jsc_value_new_string(shared.latest.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply, answer.get());
    shared.last_use = g_get_monotonic_time();
  } else {
    webkit_script_message_reply_return_error_message(reply, envelope.c_str());
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* binding = static_cast<bridge_binding*>(data);
  auto held = script_reply::share(reply);
  noted_message(value);
  auto answer = std::make_shared<shell::reply>([held](bool ok, std::string text) {
    // The page reads {ok, value} or {ok, error}; a window that has gone
    // meanwhile drops the answer quietly.
    send_answer(held.get(), std::string("{\"ok\":") +
                                (ok ? "true,\"value\":" : "false,\"error\":") + text + "}");
  });

  gchar_ptr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  auto read = text ? read_bridge_message(text.get()) : result<invoke_request>(fail(malformed_text));
  if (!read) {
    answer->reject(read.error().message);
    return TRUE;
  }
  invoke_request request = std::move(*read);
  request.window_label = binding->label;
  request.webview_label = binding->label;
  request.app = binding->app;
  const char* uri = binding->view ? webkit_web_view_get_uri(binding->view) : nullptr;
  request.local_origin = uri && is_our_page(uri);
  binding->router->route(call{std::move(request), std::move(answer)});
  return TRUE;
}

// Whether the arrays and objects of a JSON text nest deeper than `limit`.
// Brackets inside strings are skipped; the text need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

result<invoke_request> read_bridge_message(std::string_view text) {
  if (nests_deeper_than(text, max_message_depth))
    return fail("the message nests deeper than " + std::to_string(max_message_depth) + " levels");
  json message = json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return fail(malformed_text);
  invoke_request request;
  request.command = message["cmd"].get<std::string>();
  if (message.contains("bytes")) {
    request.bytes_payload = true;
    request.args = json::object();
  } else {
    request.args = message.value("args", json::object());
  }
  return request;
}

std::string script_call(std::string_view function, const json& args) {
  std::string out(function);
  out += '(';
  bool first = true;
  for (const auto& arg : args) {
    if (!first) out += ',';
    out += to_script_json(arg);
    first = false;
  }
  out += ')';
  return out;
}

std::string script_file_call(std::string_view file, const json& args) {
  // The comment lines go; the function expression is written after `;` as a
  // statement of its own in the file, and is returned here.
  file.remove_prefix(std::min(file.find(";("), file.size()));
  if (!file.empty()) file.remove_prefix(1);
  while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) file.remove_suffix(1);
  return "return " + script_call(file, args) + ";";
}

std::string bridge_user_script(const std::string& label, const json& os,
                               const std::string& homepage, const json& facts) {
  json init = {{"label", label},
               {"os", os},
               {"pathSep", "/"},
               {"homepage", homepage},
               {"facts", facts.is_object() ? facts : json::object()}};
  std::string source(bridge_script_source());
  // The file is one function expression followed by its newline.
  while (!source.empty() && (source.back() == '\n' || source.back() == ' ')) source.pop_back();
  return script_call(source, json::array({init})) + ";\n";
}

void attach_bridge(window& w, const command_router& router, const json& os,
                   const std::string& homepage, const json& facts) {
  WebKitUserContentManager* manager = w.content_manager();
  std::string source = bridge_user_script(w.label(), os, homepage, facts);
  auto script = user_script::adopt(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                         nullptr);
  auto* binding = new bridge_binding{w.label(), w.web_view(), &router, &w.app()};
  g_object_add_weak_pointer(G_OBJECT(binding->view), reinterpret_cast<gpointer*>(&binding->view));
  g_signal_connect_data(
      manager, "script-message-with-reply-received::velmora", G_CALLBACK(&on_message), binding,
      +[](gpointer data, GClosure*) { delete static_cast<bridge_binding*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace velmora::shell
