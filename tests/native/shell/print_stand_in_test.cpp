// The photos' stand-ins in a print to a PDF file: which JPEG files may have
// one, and a page printed by the web view's real print engine with a
// stand-in, whose rewrite puts the JPEG file in its place (a display is
// needed for the print; without one that test is skipped).
#include "shell/print_stand_in.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <jpeglib.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "shell/pdf_photos.hpp"
#include "temp_dir.hpp"

namespace velmora::shell {
namespace {

// What a JPEG file holds besides its pixels.
struct jpeg_options {
  int width = 465;
  int height = 620;
  bool grey = false;
  bool progressive = false;
  std::string exif;  // an APP1 block, when not empty
  std::string icc;   // an APP2 block, when not empty
};

// A JPEG file of a photo-like picture (soft gradients and a few edges).
std::string jpeg_file(const jpeg_options& o) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(o.width);
  c.image_height = static_cast<JDIMENSION>(o.height);
  c.input_components = o.grey ? 1 : 3;
  c.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (!o.exif.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(o.exif.data()),
                      static_cast<unsigned>(o.exif.size()));
  if (!o.icc.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(o.icc.data()),
                      static_cast<unsigned>(o.icc.size()));
  std::vector<unsigned char> row(static_cast<std::size_t>(o.width) * c.input_components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < o.width; ++x)
      for (int k = 0; k < c.input_components; ++k)
        row[x * c.input_components + k] = static_cast<unsigned char>(
            (x * (k + 1) + y * (3 - k) + ((x / 40 + y / 40) % 2) * 60) % 256);
    JSAMPROW at = row.data();
    jpeg_write_scanlines(&c, &at, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(print_stand_in, only_plain_colour_jpeg_files_have_one) {
  const std::string exif = std::string("Exif\0\0", 6) + std::string("MM\0*\0\0\0\x08\0\0", 10);
  const std::string icc = std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(128, '\0');
  struct example {
    const char* what;
    std::string bytes;
    std::optional<jpeg_frame> frame;
  };
  const std::vector<example> examples = {
      {"a colour photo", jpeg_file({}), jpeg_frame{465, 620}},
      {"a progressive one", jpeg_file({.width = 300, .height = 200, .progressive = true}),
       jpeg_frame{300, 200}},
      // The web view turns a picture as its Exif block says, and applies
      // its colour profile: its pixels would not be the file's.
      {"with an Exif block", jpeg_file({.exif = exif}), std::nullopt},
      {"with a colour profile", jpeg_file({.icc = icc}), std::nullopt},
      // The print engine draws a grey photo in colour.
      {"grey", jpeg_file({.grey = true}), std::nullopt},
      {"an icon", jpeg_file({.width = 48, .height = 48}), std::nullopt},
      {"cut short", jpeg_file({}).substr(0, 100), std::nullopt},
      {"a PNG file", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'), std::nullopt},
  };
  for (const example& e : examples) {
    const std::optional<jpeg_frame> frame = stand_in_frame(e.bytes);
    ASSERT_EQ(frame.has_value(), e.frame.has_value()) << e.what;
    if (frame) {
      EXPECT_EQ(frame->width, e.frame->width) << e.what;
      EXPECT_EQ(frame->height, e.frame->height) << e.what;
    }
  }
}

TEST(print_stand_in, its_pixels_tell_the_file_it_stands_for) {
  const std::string path = "/home/prof/.config/fr.velmora-app/pictures/Léa à l'école.jpg";
  const std::string pixels = stand_in_pixels(path, {80, 64});
  ASSERT_EQ(pixels.size(), 80u * 64 * 3);
  EXPECT_EQ(stand_in_hash(pixels), stand_in_path_hash(path));
  EXPECT_NE(stand_in_path_hash(path), stand_in_path_hash(path + " "));
  // A photo's pixels are no stand-in.
  EXPECT_EQ(stand_in_hash(std::string(80 * 64 * 3, '\x80')), std::nullopt);
}

// Prints an HTML page with the web view's print operation into a PDF file,
// as the program prints to a file.
void print_page(const std::string& html, const std::filesystem::path& folder,
                const std::filesystem::path& pdf) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
  gchar_ptr base(g_filename_to_uri((folder / "page.html").c_str(), nullptr, nullptr));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base.get());
  // The page has loaded and shows its pictures.
  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  while (!loaded) g_main_context_iteration(nullptr, TRUE);

  auto operation =
      gobject_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(WEBKIT_WEB_VIEW(view)));
  auto settings = gobject_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gchar_ptr uri(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk40", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  bool finished = false;
  g_signal_connect(
      operation.get(), "finished",
      G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) { *static_cast<bool*>(data) = true; }),
      &finished);
  webkit_print_operation_print(operation.get());
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  gtk_window_destroy(GTK_WINDOW(window));
}

// The first page rendered by poppler at 100 dpi, as a PPM file's bytes.
std::string rendered(const std::filesystem::path& pdf, const std::filesystem::path& stem) {
  const std::string command =
      "pdftoppm -r 100 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + stem.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return bytes_of(stem.string() + ".ppm");
}

// A page with a photo printed as its stand-in, against the same page printed
// with the photo itself: once rewritten, both hold the JPEG file's bytes and
// look the same to the pixel. A stand-in for a file that was not shown stays.
TEST(print_stand_in, a_printed_stand_in_becomes_its_jpeg_file) {
  if (!gtk_init_check()) GTEST_SKIP() << "no display";
  testing::temp_dir dir;
  const std::filesystem::path photo = dir / "photo de Léa.jpg";
  const std::string jpeg = jpeg_file({});
  write(photo, jpeg);
  const std::optional<jpeg_frame> frame = stand_in_frame(jpeg);
  ASSERT_TRUE(frame);
  write(dir / "stand-in.png", stand_in_png(photo.string(), *frame));
  write(dir / "other.png", stand_in_png((dir / "autre.jpg").string(), *frame));

  auto page = [](const std::string& picture) {
    return "<!doctype html><html><body style='margin:0'><h1>Carnet</h1><img src='" + picture +
           "' style='display:block;max-width:70mm;max-height:55mm;border-radius:1mm'>"
           "<p>Fin</p></body></html>";
  };
  print_page(page("photo%20de%20L%C3%A9a.jpg"), dir.path(), dir / "photo.pdf");
  print_page(page("stand-in.png"), dir.path(), dir / "stand-in.pdf");
  print_page(page("other.png"), dir.path(), dir / "other.pdf");
  const std::vector<std::string> shown = {photo.string()};

  const auto with_photo = compress_pdf_photos((dir / "photo.pdf").string(), shown);
  ASSERT_TRUE(with_photo) << with_photo.error().message;
  EXPECT_EQ(with_photo->kept, 1);
  EXPECT_EQ(with_photo->stand_ins, 0);

  const auto with_stand_in = compress_pdf_photos((dir / "stand-in.pdf").string(), shown);
  ASSERT_TRUE(with_stand_in) << with_stand_in.error().message;
  EXPECT_EQ(with_stand_in->stand_ins, 1);
  EXPECT_EQ(with_stand_in->kept, 1);
  EXPECT_NE(bytes_of(dir / "stand-in.pdf").find(jpeg), std::string::npos);
  const std::string expected = rendered(dir / "photo.pdf", dir / "photo");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(rendered(dir / "stand-in.pdf", dir / "stand-in"), expected);

  const auto with_other = compress_pdf_photos((dir / "other.pdf").string(), shown);
  ASSERT_TRUE(with_other) << with_other.error().message;
  EXPECT_EQ(with_other->stand_ins, 0);
  EXPECT_EQ(bytes_of(dir / "other.pdf").find(jpeg), std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
