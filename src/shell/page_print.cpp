#include "shell/page_print.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <memory>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/window.hpp"

namespace velmora::shell {
namespace {

// The page every print is laid out on: A4, portrait.
gobject_ptr<GtkPageSetup> a4_portrait() {
  auto setup = gobject_ptr<GtkPageSetup>::adopt(gtk_page_setup_new());
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup.get(), a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

// The GTK print settings that write a PDF file at `path`, on the paper of
// `page`.
gobject_ptr<GtkPrintSettings> pdf_file_settings(const std::string& path, GtkPageSetup* page) {
  auto settings = gobject_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gchar_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // The file back end of GTK printing, which every GTK install carries; its
  // printer bears a translated name.
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk40", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri.get() : "");
  gtk_print_settings_set_paper_size(settings.get(), gtk_page_setup_get_paper_size(page));
  gtk_print_settings_set_orientation(settings.get(), gtk_page_setup_get_orientation(page));
  return settings;
}

// One print into a file, alive until the operation has finished. WebKit
// reports a failure before it reports the end, so the failure is kept and
// handed over with the end.
struct file_print {
  gobject_ptr<WebKitPrintOperation> operation;
  std::function<void(result<void>)> done;
  std::string error;
};

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  static_cast<file_print*>(data)->error =
      error && error->message ? error->message : "printing failed";
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  std::unique_ptr<file_print> job(static_cast<file_print*>(data));
  g_signal_handlers_disconnect_by_data(operation, data);
  if (job->error.empty())
    job->done({});
  else
    job->done(fail(job->error));
}

}  // namespace

void print_page(window& w, std::function<void(result<void>)> done) {
  auto operation =
      gobject_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(w.web_view()));
  const auto page = a4_portrait();
  webkit_print_operation_set_page_setup(operation.get(), page.get());

  const char* file = std::getenv(print_to_file_variable);
  if (!file || !*file) {
    webkit_print_operation_run_dialog(operation.get(), w.gtk_window());
    done({});
    return;
  }
  if (!g_path_is_absolute(file))
    return done(fail(std::string(print_to_file_variable) + " must be an absolute path"));
  const auto settings = pdf_file_settings(file, page.get());
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  core::log_info("velmora::shell", std::string("printing to ") + file);
  auto* job = new file_print{operation, std::move(done), {}};
  g_signal_connect(operation.get(), "failed", G_CALLBACK(&on_failed), job);
  g_signal_connect(operation.get(), "finished", G_CALLBACK(&on_finished), job);
  webkit_print_operation_print(operation.get());
}

}  // namespace velmora::shell
