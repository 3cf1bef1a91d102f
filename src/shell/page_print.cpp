#include "shell/page_print.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/main_loop.hpp"
#include "shell/pdf_photos.hpp"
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

const char* file_printer_name() {
  return g_dgettext("gtk40", "Print to File");
}

// The GTK print settings that write a PDF file at `path`, on the paper of
// `page`.
gobject_ptr<GtkPrintSettings> pdf_file_settings(const std::string& path, GtkPageSetup* page) {
  auto settings = gobject_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gchar_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // The file back end of GTK printing, which every GTK install carries; its
  // printer bears a translated name.
  gtk_print_settings_set_printer(settings.get(), file_printer_name());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri.get() : "");
  gtk_print_settings_set_paper_size(settings.get(), gtk_page_setup_get_paper_size(page));
  gtk_print_settings_set_orientation(settings.get(), gtk_page_setup_get_orientation(page));
  return settings;
}

// One print, alive until the operation has finished: WebKit lays the pages
// out and sends them to GTK after the dialog has closed, so the operation
// must outlive the call that started it. The operation's signal handlers
// hold the job (and the job the operation) until it ends; the outcome is
// handed over once, whichever of the dialog's cancel and the signals comes.
// WebKit reports a failure before it reports the end, so the failure is kept
// and handed over with the end.
struct print_job {
  gobject_ptr<WebKitPrintOperation> operation;
  std::function<void(result<bool>)> done;
  // The JPEG files the printed page was shown, for the rewrite.
  std::vector<std::string> shown_jpegs;
  std::string error;
  bool ended = false;
  gulong failed_handler = 0;
  gulong finished_handler = 0;

  void end(result<bool> outcome) {
    if (ended) return;
    ended = true;
    g_signal_handler_disconnect(operation.get(), failed_handler);
    g_signal_handler_disconnect(operation.get(), finished_handler);
    done(std::move(outcome));
  }
};

using job_ptr = std::shared_ptr<print_job>;

job_ptr job_of(gpointer data) {
  return *static_cast<job_ptr*>(data);
}

void release_job(gpointer data, GClosure*) {
  delete static_cast<job_ptr*>(data);
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  job_of(data)->error =
      error && error->message && *error->message ? error->message : "printing failed";
}

// Stores the photos of the PDF file just printed as JPEG on a worker thread,
// then ends the job on the main loop. The print has succeeded whatever comes
// of it: a file that cannot be rewritten stays as the print wrote it, and the
// log says why.
void compress_then_end(job_ptr job, std::string file, std::vector<std::string> shown_jpegs) {
  // The job goes on to the main loop whole, so that the print operation is
  // released there and never on the worker.
  run_in_background([job = std::move(job), file = std::move(file),
                     shown_jpegs = std::move(shown_jpegs)]() mutable {
    const gint64 start = g_get_monotonic_time();
    result<pdf_photo_summary> outcome = fail("the rewrite stopped");
    try {
      outcome = compress_pdf_photos(file, shown_jpegs);
    } catch (const std::exception& e) {
      outcome = fail(e.what());
    } catch (...) {
    }
    const gint64 took_ms = (g_get_monotonic_time() - start) / 1000;
    post_to_main([job = std::move(job), file = std::move(file), outcome = std::move(outcome),
                  took_ms] {
      if (!outcome)
        core::log_warn(
            "velmora::shell",
            "the photos of " + file + " stay as the print wrote them: " + outcome.error().message);
      else if (outcome->compressed > 0 || outcome->fonts_shared > 0)
        core::log_info("velmora::shell",
                       "stored " + std::to_string(outcome->compressed) + " of " +
                           std::to_string(outcome->images) + " pictures of " + file + " as JPEG (" +
                           std::to_string(outcome->kept) + " as the files shown) and shared " +
                           std::to_string(outcome->fonts_shared) +
                           " repeated font programs: " + std::to_string(outcome->bytes_before) +
                           " bytes to " + std::to_string(outcome->bytes_after) + ", in " +
                           std::to_string(took_ms) + " ms");
      job->end(true);
    });
  });
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  // A copy of its own: ending the job disconnects the handler holding it.
  job_ptr job = job_of(data);
  if (!job->error.empty()) return job->end(fail(job->error));
  // The settings are ours with VELMORA_PRINT_TO_FILE, the dialog's otherwise:
  // either way they tell whether a PDF file was written, and where.
  if (auto file = printed_pdf_file(webkit_print_operation_get_print_settings(operation)))
    return compress_then_end(job, std::move(*file), job->shown_jpegs);
  job->end(true);
}

}  // namespace

std::optional<std::string> printed_pdf_file(GtkPrintSettings* settings) {
  if (!settings) return std::nullopt;
  // Only the file printer writes a file; a real printer's settings may still
  // hold the address of an earlier print to file.
  const char* printer = gtk_print_settings_get_printer(settings);
  if (!printer ||
      (g_strcmp0(printer, file_printer_name()) != 0 && g_strcmp0(printer, "Print to File") != 0))
    return std::nullopt;
  // PDF is the file printer's format unless PostScript or SVG was chosen.
  const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
  if (format && *format && g_ascii_strcasecmp(format, "pdf") != 0) return std::nullopt;
  const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  if (!uri) return std::nullopt;
  gchar_ptr path(g_filename_from_uri(uri, nullptr, nullptr));
  if (!path || !g_path_is_absolute(path.get())) return std::nullopt;
  return std::string(path.get());
}

void print_page(window& w, std::function<void(result<bool>)> done) {
  auto operation =
      gobject_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(w.web_view()));
  const auto page = a4_portrait();
  webkit_print_operation_set_page_setup(operation.get(), page.get());

  const char* file = std::getenv(print_to_file_variable);
  const bool to_file = file && *file;
  if (to_file && !g_path_is_absolute(file))
    return done(fail(std::string(print_to_file_variable) + " must be an absolute path"));

  auto job = std::make_shared<print_job>(print_job{operation, std::move(done), w.shown_jpegs()});
  job->failed_handler = g_signal_connect_data(operation.get(), "failed", G_CALLBACK(&on_failed),
                                              new job_ptr(job), &release_job, GConnectFlags{});
  job->finished_handler =
      g_signal_connect_data(operation.get(), "finished", G_CALLBACK(&on_finished), new job_ptr(job),
                            &release_job, GConnectFlags{});
  if (!to_file) {
    // The dialog runs until the user closes it. A print asked for there
    // ends with "finished" (after "failed" when it fails); a cancel ends
    // here, since no signal follows it.
    const auto response = webkit_print_operation_run_dialog(operation.get(), w.gtk_window());
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) job->end(false);
    return;
  }
  const auto settings = pdf_file_settings(file, page.get());
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  core::log_info("velmora::shell", std::string("printing to ") + file);
  webkit_print_operation_print(operation.get());
}

}  // namespace velmora::shell
