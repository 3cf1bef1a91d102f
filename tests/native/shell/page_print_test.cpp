#include "shell/page_print.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/gobject_ptr.hpp"

namespace velmora::shell {
namespace {

// Which prints have written a PDF file whose photos are then compressed:
// the file printer's PDF output only, whatever else the settings carry.
TEST(page_print, tells_the_pdf_file_a_print_wrote) {
  struct example {
    const char* what;
    const char* printer;
    const char* format;  // nullptr: not set
    const char* uri;     // nullptr: not set
    std::optional<std::string> file;
  };
  const char* file_printer = g_dgettext("gtk40", "Print to File");
  for (const example& e : {
           example{"to a PDF file", file_printer, "pdf", "file:///home/prof/Carnet%20L%C3%A9a.pdf",
                   "/home/prof/Carnet Léa.pdf"},
           example{"untranslated name", "Print to File", "PDF", "file:///tmp/a.pdf", "/tmp/a.pdf"},
           example{"format not set", file_printer, nullptr, "file:///tmp/a.pdf", "/tmp/a.pdf"},
           example{"PostScript", file_printer, "ps", "file:///tmp/a.ps", std::nullopt},
           example{"SVG", file_printer, "svg", "file:///tmp/a.svg", std::nullopt},
           example{"no address", file_printer, "pdf", nullptr, std::nullopt},
           example{"not a local file", file_printer, "pdf", "sftp://ecole/a.pdf", std::nullopt},
           // A printer's settings may keep the address of an earlier print
           // to file: that file is not touched.
           example{"a printer", "HP_LaserJet_Salle_2", "pdf", "file:///tmp/a.pdf", std::nullopt},
           example{"no printer", nullptr, "pdf", "file:///tmp/a.pdf", std::nullopt},
       }) {
    auto settings = gobject_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new());
    if (e.printer) gtk_print_settings_set_printer(settings.get(), e.printer);
    if (e.format)
      gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, e.format);
    if (e.uri) gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, e.uri);
    EXPECT_EQ(printed_pdf_file(settings.get()), e.file) << e.what;
  }
  EXPECT_EQ(printed_pdf_file(nullptr), std::nullopt);
}

}  // namespace
}  // namespace velmora::shell
