// The dialog plug-in: file choosers (open with filters and folder mode,
// save) and message dialogs (message, ask, confirm), modal to the calling
// window. Each answers when the user closes it.
#include <gtk/gtk.h>

#include "shell/application.hpp"
#include "shell/main_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace velmora::shell {
namespace {

using nlohmann::json;

GtkWindow* parent_of(const plugin_env& env, const call& c) {
  if (!env.app) return nullptr;
  window* w = env.app->find_window(c.request.window_label);
  return w ? w->gtk_window() : nullptr;
}

std::string text_option(const json& options, const char* key, const std::string& fallback = "") {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : fallback;
}

struct chooser_job {
  reply_ptr answer;
  bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<chooser_job> job(static_cast<chooser_job*>(data));
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (guint i = 0, n = g_list_model_get_n_items(files); i < n; ++i) {
      auto* file = G_FILE(g_list_model_get_item(files, i));
      if (char* path = g_file_get_path(file)) {
        paths.push_back(path);
        g_free(path);
      }
      g_object_unref(file);
    }
    g_object_unref(files);
    if (!paths.empty()) result = job->multiple ? paths : paths[0];
  }
  job->answer->resolve(result);
  g_object_unref(dialog);
}

void apply_filters(GtkFileChooser* chooser, const json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const auto& e : *ext) {
        if (!e.is_string()) continue;
        std::string suffix = e.get<std::string>();
        if (suffix == "*")
          gtk_file_filter_add_pattern(filter, "*");
        else
          gtk_file_filter_add_suffix(filter, suffix.c_str());  // any letter case
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
    g_object_unref(filter);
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
  bool start_is_folder = false;
};

void open_chooser(const plugin_env& env, const chooser_request& r) {
  window* w = env.app ? env.app->find_window(r.window_label) : nullptr;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(),
                                  w ? w->gtk_window() : nullptr, r.action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple);
  apply_filters(chooser, r.options);
  if (!r.start.empty()) {
    GFile* file = g_file_new_for_path(r.start.c_str());
    if (r.start_is_folder) {
      gtk_file_chooser_set_current_folder(chooser, file, nullptr);
    } else {
      if (GFile* parent = g_file_get_parent(file)) {
        gtk_file_chooser_set_current_folder(chooser, parent, nullptr);
        g_object_unref(parent);
      }
      if (r.save) {
        char* name = g_file_get_basename(file);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(name);
      }
    }
    g_object_unref(file);
  }
  auto* job = new chooser_job{r.answer, r.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(&on_chooser_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void run_chooser(const plugin_env& env, call& c, bool save) {
  chooser_request r{.answer = c.answer, .window_label = c.request.window_label, .save = save};
  r.options = args_of(c).raw("options");
  if (!r.options.is_object()) r.options = json::object();
  bool directory = r.options.value("directory", false) == true;
  r.multiple = !save && r.options.value("multiple", false) == true;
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
    r.start_is_folder = g_file_test(r.start.c_str(), G_FILE_TEST_IS_DIR);
    post_to_main([e, r = std::move(r)] { open_chooser(*e, r); });
  });
}

enum class message_kind { message, ask, confirm };

struct message_job {
  reply_ptr answer;
  message_kind kind;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<message_job> job(static_cast<message_job*>(data));
  bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  if (job->kind == message_kind::message)
    job->answer->resolve(json(nullptr));
  else
    job->answer->resolve(json(yes));
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void run_message(const plugin_env& env, call& c, message_kind kind) {
  struct message_args {
    std::string message;
  };
  auto a = args_of(c).read(arg("message", &message_args::message));
  if (!a) return c.answer->reject(a.error().message);
  const std::string* text = &a->message;
  json options = c.request.args;
  std::string level = text_option(options, "kind", "info");
  GtkMessageType type = level == "warning"              ? GTK_MESSAGE_WARNING
                        : level == "error"              ? GTK_MESSAGE_ERROR
                        : kind == message_kind::message ? GTK_MESSAGE_INFO
                                                        : GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(env, c), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", text->c_str());
  std::string title = text_option(options, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* d = GTK_DIALOG(dialog);
  switch (kind) {
    case message_kind::message:
      gtk_dialog_add_button(d, text_option(options, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
      break;
    case message_kind::ask:
      gtk_dialog_add_button(d, text_option(options, "cancelLabel", "Non").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(d, text_option(options, "okLabel", "Oui").c_str(), GTK_RESPONSE_YES);
      break;
    case message_kind::confirm:
      gtk_dialog_add_button(d, text_option(options, "cancelLabel", "Annuler").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(d, text_option(options, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
      break;
  }
  auto* job = new message_job{c.answer, kind};
  g_signal_connect(dialog, "response", G_CALLBACK(&on_message_response), job);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

plugin dialog_plugin(plugin_env& env) {
  plugin_env* e = &env;
  plugin p{"dialog", {}};
  p.operations["open"] = [e](call& c) { run_chooser(*e, c, false); };
  p.operations["save"] = [e](call& c) { run_chooser(*e, c, true); };
  p.operations["message"] = [e](call& c) { run_message(*e, c, message_kind::message); };
  p.operations["ask"] = [e](call& c) { run_message(*e, c, message_kind::ask); };
  p.operations["confirm"] = [e](call& c) { run_message(*e, c, message_kind::confirm); };
  return p;
}

}  // namespace velmora::shell
