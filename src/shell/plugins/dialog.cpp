// The dialog plug-in: file choosers (open with filters and folder mode,
// save) and message dialogs (message, ask, confirm), modal to the calling
// window. Each answers when the user closes it.
#include <gtk/gtk.h>

#include "core/gobject_ptr.hpp"
#include "shell/application.hpp"
#include "shell/main_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

// Null when there is no application or no window with this label; GTK then opens the dialog
// without a parent.
GtkWindow* parent_of(const plugin_env& env, const std::string& label) {
  window* w = env.app ? env.app->find_window(label) : nullptr;
  return w ? w->gtk_window() : nullptr;
}

// A job is owned by its signal's closure and goes when the handler is
// disconnected; a dialog goes after its own signal has returned.
template <typename Job>
void connect_response(gpointer dialog, GCallback handler, Job* job) {
  // The closure's notify deletes the job, so a handler must finish with the job before it
  // disconnects itself.
  g_signal_connect_data(
      dialog, "response", handler, job,
      +[](gpointer data, GClosure*) { delete static_cast<Job*>(data); }, G_CONNECT_DEFAULT);
}

// A missing key, a value that is not a string, or options that are not an object all give the
// fallback. An empty string that is present is returned as it is.
std::string text_option(const json& options, const char* key, const std::string& fallback = "") {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : fallback;
}

struct chooser_job {
  reply_ptr answer;
  bool multiple = false;
};

// Resolves with null when the user cancels, and also when none of the chosen files has a local
// path. The job is read before the disconnect that deletes it.
void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<chooser_job*>(data);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    gobject_ptr<GListModel> files =
        gobject_ptr<GListModel>::adopt(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
    json paths = json::array();
    for (guint i = 0, n = g_list_model_get_n_items(files.get()); i < n; ++i) {
      auto file = gobject_ptr<GFile>::adopt(G_FILE(g_list_model_get_item(files.get(), i)));
      // g_file_get_path gives null for a file without a local path, such as one on some remote
      // mounts; it is left out.
      if (gchar_ptr path{g_file_get_path(file.get())}) paths.push_back(path.get());
    }
    // The shape follows the request, not the number chosen: one file /a/b gives ["/a/b"] with
    // multiple and "/a/b" without.
    if (!paths.empty()) result = job->multiple ? paths : paths[0];
  }
  job->answer->resolve(result);
  // The reference taken when the chooser was made goes once its signal has
  // returned.
  g_signal_handlers_disconnect_by_data(dialog, job);
  // The lambda is empty because only its capture matters: the dialog is released when the posted
  // task is destroyed.
  post_to_main([owned = gobject_ptr<GtkNativeDialog>::adopt(dialog)] {});
}

// Without an array of filters the chooser shows everything. Entries of the wrong type are skipped
// one by one, so the rest still apply.
void apply_filters(GtkFileChooser* chooser, const json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    auto owned = gobject_ptr<GtkFileFilter>::adopt(gtk_file_filter_new());
    GtkFileFilter* filter = owned.get();
    gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const auto& e : *ext) {
        if (!e.is_string()) continue;
        std::string suffix = e.get<std::string>();
        // The star must match names with no dot too, so it is a pattern; "png" as a suffix matches
        // names ending in .png.
        if (suffix == "*")
          gtk_file_filter_add_pattern(filter, "*");
        else
          gtk_file_filter_add_suffix(filter, suffix.c_str());  // any letter case
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// What a file chooser is opened with, read from the call.
struct chooser_request {
  reply_ptr answer;
  std::string window_label;
  std::string title;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool save = false;
  bool multiple = false;
  json options;
  std::string start;  // defaultPath: a folder, or a file whose folder is shown
  // Filled in on the worker, and read only when start is not empty.
  bool start_is_folder = false;
};

// Must run on the main loop. The parent is looked up here rather than when the call came in, so a
// window closed during the disk check gives no parent instead of a stale pointer.
void open_chooser(const plugin_env& env, const chooser_request& r) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(),
                                  parent_of(env, r.window_label), r.action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple);
  apply_filters(chooser, r.options);
  // A save with /home/u/a.txt, not a folder, shows /home/u and proposes a.txt; an open with the
  // same path only shows /home/u.
  if (!r.start.empty()) {
    auto file = gobject_ptr<GFile>::adopt(g_file_new_for_path(r.start.c_str()));
    if (r.start_is_folder) {
      gtk_file_chooser_set_current_folder(chooser, file.get(), nullptr);
    } else {
      if (auto parent = gobject_ptr<GFile>::adopt(g_file_get_parent(file.get())))
        gtk_file_chooser_set_current_folder(chooser, parent.get(), nullptr);
      // GTK takes a proposed name in save mode only.
      if (r.save)
        gtk_file_chooser_set_current_name(chooser,
                                          gchar_ptr(g_file_get_basename(file.get())).get());
    }
  }
  connect_response(dialog, G_CALLBACK(&on_chooser_response), new chooser_job{r.answer, r.multiple});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Turns the page's options into a chooser_request, which holds everything by value because it may
// outlive this call on its way through the worker.
void run_chooser(const plugin_env& env, call& c, bool save) {
  chooser_request r{.answer = c.answer, .window_label = c.request.window_label, .save = save};
  r.options = args_of(c).raw("options");
  // value() below throws on anything but an object, so missing options become an empty one.
  if (!r.options.is_object()) r.options = json::object();
  // A missing flag reads as false; one that is not a boolean throws, and run_now rejects the call
  // with the text.
  bool directory = r.options.value("directory", false) == true;
  r.multiple = !save && r.options.value("multiple", false) == true;
  // Save wins over directory, just as it switches multiple off above.
  r.action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
             : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  r.title = text_option(r.options, "title");
  r.start = text_option(r.options, "defaultPath");
  // Cut at a NUL, the name would stand for another folder: none is chosen.
  if (r.start.find('\0') != std::string::npos) r.start.clear();
  if (r.start.empty()) return open_chooser(env, r);
  // Whether the start is a folder is asked of the disk on a worker, which
  // may be slow to wake; the chooser opens on the main loop after.
  run_in_background([e = &env, r = std::move(r)]() mutable {
    // A path that does not exist also tests false, so it is treated as a file and its parent is
    // shown.
    r.start_is_folder = g_file_test(r.start.c_str(), G_FILE_TEST_IS_DIR);
    post_to_main([e, r = std::move(r)] { open_chooser(*e, r); });
  });
}

// Sets both the buttons and the answer: message resolves with null, ask and confirm with a
// boolean.
enum class message_kind { message, ask, confirm };

struct message_job {
  reply_ptr answer;
  message_kind kind;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<message_job*>(data);
  // Only these two count as yes. Closing the dialog without a button sends another response, so it
  // reads as no.
  bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  if (job->kind == message_kind::message)
    job->answer->resolve(json(nullptr));
  else
    job->answer->resolve(json(yes));
  g_signal_handlers_disconnect_by_data(dialog, job);
  // GTK itself holds a toplevel window, so it is destroyed rather than unreferenced, and only
  // after this signal has returned.
  post_to_main([dialog] { gtk_window_destroy(GTK_WINDOW(dialog)); });
}

void run_message(const plugin_env& env, call& c, message_kind kind) {
  struct message_args {
    std::string message;
  };
  auto a = args_of(c).read(arg("message", &message_args::message));
  if (!a) return c.answer->reject(a.error().message);
  // The message operations take their options beside "message" at the top level, not under an
  // "options" key as the choosers do.
  const json& options = c.request.args;
  std::string level = text_option(options, "kind", "info");
  // The page's warning or error wins over the operation's own icon. An ask with kind "warning"
  // shows a warning; with "info" or no kind it shows a question.
  GtkMessageType type = level == "warning"              ? GTK_MESSAGE_WARNING
                        : level == "error"              ? GTK_MESSAGE_ERROR
                        : kind == message_kind::message ? GTK_MESSAGE_INFO
                                                        : GTK_MESSAGE_QUESTION;
  // The text goes through "%s" so that a percent sign in it is not read as a format. No stock
  // buttons are asked for, since they are added below with their own labels.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_of(env, c.request.window_label), GTK_DIALOG_MODAL, type,
                             GTK_BUTTONS_NONE, "%s", a->message.c_str());
  std::string title = text_option(options, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The buttons say what the page asks, else what the application's
  // language names them.
  const dialog_labels labels = env.context ? env.context->dialogs : dialog_labels{};
  auto button = [&](const char* key, const std::string& fallback, int response) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, key, fallback).c_str(),
                          response);
  };
  // The response codes given here must agree with the test in on_message_response: a confirming
  // button sends OK or YES, a refusing one CANCEL or NO.
  switch (kind) {
    case message_kind::message:
      button("okLabel", labels.ok, GTK_RESPONSE_OK);
      break;
    case message_kind::ask:
      button("cancelLabel", labels.no, GTK_RESPONSE_NO);
      button("okLabel", labels.yes, GTK_RESPONSE_YES);
      break;
    case message_kind::confirm:
      button("cancelLabel", labels.cancel, GTK_RESPONSE_CANCEL);
      button("okLabel", labels.ok, GTK_RESPONSE_OK);
      break;
  }
  connect_response(dialog, G_CALLBACK(&on_message_response), new message_job{c.answer, kind});
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

plugin dialog_plugin(plugin_env& env) {
  plugin_env* e = &env;
  plugin p{"dialog", {}};
  // No place is named for these operations, so they take the default, main_loop, which their GTK
  // calls need.
  p.operations["open"] = [e](call& c) { run_chooser(*e, c, false); };
  p.operations["save"] = [e](call& c) { run_chooser(*e, c, true); };
  p.operations["message"] = [e](call& c) { run_message(*e, c, message_kind::message); };
  p.operations["ask"] = [e](call& c) { run_message(*e, c, message_kind::ask); };
  p.operations["confirm"] = [e](call& c) { run_message(*e, c, message_kind::confirm); };
  return p;
}

}  // namespace velmora::shell
