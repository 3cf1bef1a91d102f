// Printing a window's page with the web view's print operation, on A4
// portrait paper.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace velmora::shell {

class window;

// The environment variable that sends every print to a PDF file instead of
// the printer: its value is the file's absolute path. Automated scenarios and
// benchmarks set it, since no one is there to answer the print dialog.
inline constexpr const char* print_to_file_variable = "VELMORA_PRINT_TO_FILE";

// Prints the page of `w`. Without the variable above the GTK print dialog
// opens (the user picks a printer or "Print to File"). `done` runs once, when
// the print has ended: with true once it has been handed to the printer or
// written, with false when the user cancelled the dialog, or with the
// failure. The print operation is kept alive until then. With the variable
// the page is written straight into that file, with no dialog. The dialog is
// the program's own, set up as the web view's, so that the printer is known
// before the page is painted: a print to a PDF file draws the page's plain
// JPEG photos as stand-ins (see print_stand_in.hpp), and the file written
// either way gets its photos stored as JPEG, the stand-ins as their files
// (see pdf_photos.hpp), before `done` runs; should a stand-in stay, the page
// is printed again with its photos. A print to a printer is sent as the page
// is. Main loop only.
void print_page(window& w, std::function<void(result<bool>)> done);

// The PDF file that a print with these settings has written: the path of
// the file printer's output address when its format is PDF; nothing for a
// printer, another format or an address that is not a local file.
std::optional<std::string> printed_pdf_file(GtkPrintSettings* settings);

}  // namespace velmora::shell
