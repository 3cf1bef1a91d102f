// Draws the application's icon from its one drawing (an SVG file) when the
// program is built: PNG files for the desktop's icon theme, and the pixels of
// the window icon as a C++ source, so that no icon is kept twice by hand.
//
//   render_icon DRAWING --pixels SIDE FILE.cpp --png SIDE FILE.png [--png SIDE FILE.png ...]
//
// The C++ source defines velmora::app::generated::window_icon_rgba, SIDE × SIDE
// pixels of 8-bit RGBA (not premultiplied), rows from the top.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"

namespace {

struct surface_release {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using surface_ptr = std::unique_ptr<cairo_surface_t, surface_release>;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "render_icon: %s\n", message.c_str());
  std::exit(1);
}

// The drawing at `side` × `side` pixels, in cairo's premultiplied ARGB.
surface_ptr draw(RsvgHandle* drawing, int side) {
  surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
  cairo_t* cr = cairo_create(surface.get());
  const RsvgRectangle viewport{0, 0, double(side), double(side)};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(drawing, cr, &viewport, &error);
  cairo_destroy(cr);
  if (!drawn) die(std::string("cannot draw the icon: ") + (error ? error->message : "?"));
  cairo_surface_flush(surface.get());
  return surface;
}

// Straight RGBA from cairo's premultiplied native-endian ARGB words.
std::vector<std::uint8_t> straight_rgba(cairo_surface_t* surface, int side) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < side; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      for (int shift : {16, 8, 0}) {
        const std::uint32_t c = (p >> shift) & 0xFF;
        out.push_back(std::uint8_t(a == 0 ? 0 : (c * 255 + a / 2) / a));
      }
      out.push_back(std::uint8_t(a));
    }
  }
  return out;
}

void write_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    std::ostringstream seen;
    seen << old.rdbuf();
    if (old && seen.str() == text) return;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) die("cannot write " + path);
}

void write_pixels(const std::string& path, const std::string& drawing_name,
                  const std::vector<std::uint8_t>& rgba, int side) {
  std::ostringstream text;
  text << "// Drawn from " << drawing_name << " by tools/render_icon.cpp; do not edit.\n"
       << "#include <cstdint>\n\nnamespace velmora::app::generated {\n\n"
       << "extern const std::uint8_t window_icon_rgba[" << side << " * " << side << " * 4];\n"
       << "const std::uint8_t window_icon_rgba[" << side << " * " << side << " * 4] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i)
    text << (i % 16 == 0 ? "\n    " : " ") << int(rgba[i]) << ",";
  text << "\n};\n\n}  // namespace velmora::app::generated\n";
  write_if_changed(path, text.str());
}

int side_of(const char* text) {
  const int side = std::atoi(text);
  if (side < 1 || side > 1024) die(std::string("not a size in pixels: ") + text);
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) die("usage: render_icon DRAWING --pixels SIDE FILE.cpp --png SIDE FILE.png ...");
  GError* error = nullptr;
  auto drawing =
      velmora::gobject_ptr<RsvgHandle>::adopt(rsvg_handle_new_from_file(argv[1], &error));
  if (!drawing) die(std::string("cannot read ") + argv[1] + ": " + (error ? error->message : "?"));
  const std::string drawing_name = std::filesystem::path(argv[1]).filename().string();
  for (int i = 2; i < argc; i += 3) {
    if (i + 2 >= argc) die(std::string("incomplete option ") + argv[i]);
    const std::string option = argv[i];
    const int side = side_of(argv[i + 1]);
    const std::string path = argv[i + 2];
    surface_ptr surface = draw(drawing.get(), side);
    if (option == "--png") {
      if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        die("cannot write " + path);
    } else if (option == "--pixels") {
      write_pixels(path, drawing_name, straight_rgba(surface.get(), side), side);
    } else {
      die("unknown option " + option);
    }
  }
  return 0;
}
