#include "shell/page_print.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/bridge.hpp"
#include "shell/main_loop.hpp"
#include "shell/pdf_photos.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

// The embedded source of print_stand_ins.js.
std::string_view print_stand_ins_script_source();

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

// One print, alive until it has ended: WebKit lays the pages out and sends
// them to GTK after the dialog has closed, so the job must outlive the call
// that started it. The operation's signal handlers, the dialog's and the
// page's answers hold the job until it ends; the outcome is handed over once.
// WebKit reports a failure before it reports the end, so the failure is kept
// and handed over with the end.
struct print_job {
  gobject_ptr<WebKitWebView> view;
  gobject_ptr<GtkPageSetup> page;
  gobject_ptr<GtkPrintSettings> settings;
  gobject_ptr<WebKitPrintOperation> operation;
  std::function<void(result<bool>)> done;
  // The JPEG files the printed page was shown, for the rewrite.
  std::vector<std::string> shown_jpegs;
  // The files drawn as stand-ins in the print under way (print_stand_in.hpp).
  int stand_ins = 0;
  std::string error;
  bool ended = false;
  gulong failed_handler = 0;
  gulong finished_handler = 0;

  void disconnect() {
    if (!operation) return;
    g_signal_handler_disconnect(operation.get(), failed_handler);
    g_signal_handler_disconnect(operation.get(), finished_handler);
  }

  void end(result<bool> outcome) {
    if (ended) return;
    ended = true;
    disconnect();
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

void on_finished(WebKitPrintOperation* operation, gpointer data);

// Prints the page with the job's settings, as they are: no dialog.
void print_now(const job_ptr& job) {
  job->disconnect();
  job->error.clear();
  job->operation =
      gobject_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(job->view.get()));
  webkit_print_operation_set_page_setup(job->operation.get(), job->page.get());
  webkit_print_operation_set_print_settings(job->operation.get(), job->settings.get());
  job->failed_handler =
      g_signal_connect_data(job->operation.get(), "failed", G_CALLBACK(&on_failed),
                            new job_ptr(job), &release_job, GConnectFlags{});
  job->finished_handler =
      g_signal_connect_data(job->operation.get(), "finished", G_CALLBACK(&on_finished),
                            new job_ptr(job), &release_job, GConnectFlags{});
  webkit_print_operation_print(job->operation.get());
}

// Asks the page to put its stand-ins in place (or to take them away), then
// runs `then` with the number of files that have one: 0 when the page could
// not say.
void set_stand_ins(const job_ptr& job, bool on, std::function<void(int)> then) {
  struct call {
    job_ptr job;
    std::function<void(int)> then;
  };
  const std::string body =
      script_file_call(print_stand_ins_script_source(), nlohmann::json::array({{{"on", on}}}));
  webkit_web_view_call_async_javascript_function(
      job->view.get(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<call> c(static_cast<call*>(data));
        GError* raw = nullptr;
        auto value =
            gobject_ptr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &raw));
        gerror_ptr error(raw);
        int count = 0;
        if (value && jsc_value_is_string(value.get())) {
          gchar_ptr text(jsc_value_to_string(value.get()));
          const auto answer = nlohmann::json::parse(text.get(), nullptr, false);
          if (answer.is_number_integer()) count = answer.get<int>();
        } else if (error) {
          core::log_warn(
              "velmora::shell",
              std::string("the page did not answer about its print stand-ins: ") + error->message);
        }
        c->then(count);
      },
      new call{job, std::move(then)});
}

// Prints with the job's settings: to a PDF file with the page's photos drawn
// as stand-ins, to a printer as the page is.
void print_with_settings(const job_ptr& job) {
  // Only a JPEG file the page was shown may have a stand-in.
  if (!printed_pdf_file(job->settings.get()) || job->shown_jpegs.empty()) return print_now(job);
  set_stand_ins(job, true, [job](int count) {
    job->stand_ins = count;
    print_now(job);
  });
}

// Stores the photos of the PDF file just printed as JPEG on a worker thread,
// then ends the job on the main loop. The print has succeeded whatever comes
// of it: a file that cannot be rewritten stays as the print wrote it, and the
// log says why. A print with stand-ins whose rewrite did not put every file
// in its stand-in's place is printed again with the photos themselves.
void compress_then_end(job_ptr job, std::string file) {
  // The job goes on to the main loop whole, so that the print operation is
  // released there and never on the worker.
  std::vector<std::string> shown_jpegs = job->shown_jpegs;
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
      if (job->stand_ins > 0 && (!outcome || outcome->stand_ins < job->stand_ins)) {
        core::log_warn("velmora::shell",
                       "printing " + file + " again with its photos: " +
                           (outcome ? std::to_string(outcome->stand_ins) + " of " +
                                          std::to_string(job->stand_ins) + " stand-ins replaced"
                                    : outcome.error().message));
        job->stand_ins = 0;
        return print_now(job);
      }
      if (!outcome)
        core::log_warn(
            "velmora::shell",
            "the photos of " + file + " stay as the print wrote them: " + outcome.error().message);
      else if (outcome->compressed > 0 || outcome->fonts_shared > 0)
        core::log_info(
            "velmora::shell",
            "stored " + std::to_string(outcome->compressed) + " of " +
                std::to_string(outcome->images) + " pictures of " + file + " as JPEG (" +
                std::to_string(outcome->kept) + " as the files shown, " +
                std::to_string(outcome->stand_ins) + " in place of stand-ins) and shared " +
                std::to_string(outcome->fonts_shared) +
                " repeated font programs: " + std::to_string(outcome->bytes_before) + " bytes to " +
                std::to_string(outcome->bytes_after) + ", in " + std::to_string(took_ms) + " ms");
      job->end(true);
    });
  });
}

void on_finished(WebKitPrintOperation*, gpointer data) {
  // A copy of its own: ending the job disconnects the handler holding it.
  job_ptr job = job_of(data);
  const std::optional<std::string> file = printed_pdf_file(job->settings.get());
  auto go_on = [job, file](int) {
    if (!job->error.empty()) return job->end(fail(job->error));
    if (file) return compress_then_end(job, *file);
    job->end(true);
  };
  // The screen never shows the stand-ins; the page takes them away all the
  // same, before anything else prints it.
  if (job->stand_ins > 0) return set_stand_ins(job, false, go_on);
  go_on(0);
}

// The system print dialog, as the web view's own print operation sets it
// up: the page setup embedded, the options GTK handles for the page itself.
// A print chosen there is printed with the dialog's settings; a cancel ends
// the job.
void open_print_dialog(const job_ptr& job, GtkWindow* parent) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_page_setup(print_dialog, job->page.get());
  gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      print_dialog, static_cast<GtkPrintCapabilities>(
                        GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                        GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                        GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF |
                        GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
        const job_ptr job = job_of(data);
        auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        if (response == GTK_RESPONSE_OK) {
          job->settings = gobject_ptr<GtkPrintSettings>::adopt(
              gtk_print_unix_dialog_get_settings(print_dialog));
          job->page =
              gobject_ptr<GtkPageSetup>::share(gtk_print_unix_dialog_get_page_setup(print_dialog));
          if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog))
            gtk_print_settings_set_printer(job->settings.get(), gtk_printer_get_name(printer));
        }
        gtk_window_destroy(GTK_WINDOW(dialog));
        if (response != GTK_RESPONSE_OK) return job->end(false);
        print_with_settings(job);
      }),
      new job_ptr(job), &release_job, GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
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
  const char* file = std::getenv(print_to_file_variable);
  const bool to_file = file && *file;
  if (to_file && !g_path_is_absolute(file))
    return done(fail(std::string(print_to_file_variable) + " must be an absolute path"));

  auto job = std::make_shared<print_job>(print_job{
      .view = gobject_ptr<WebKitWebView>::share(w.web_view()),
      .page = a4_portrait(),
      .done = std::move(done),
      .shown_jpegs = w.shown_jpegs(),
  });
  if (!to_file) return open_print_dialog(job, w.gtk_window());
  job->settings = pdf_file_settings(file, job->page.get());
  core::log_info("velmora::shell", std::string("printing to ") + file);
  print_with_settings(job);
}

}  // namespace velmora::shell
