// The rewrite of a printed PDF file with its photos as JPEG, on PDF files that
// cairo writes as the print engines do (every picture deflated raw pixels),
// read back with poppler's tools, another reader than the one that rewrote
// them.
#include "shell/pdf_photos.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace velmora::shell {
namespace {

// A photo-like picture: soft light, a round shape and sensor grain; grey
// when `grey`, and fading out to the right when `fading` (an alpha channel).
cairo_surface_t* photo(int width, int height, bool grey = false, bool fading = false) {
  cairo_surface_t* surface =
      cairo_image_surface_create(fading ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t state = 12345;
  auto grain = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 28) - 8;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - width * 0.4, y - height * 0.5) / (width * 0.3);
      const double ball = d < 1 ? 1 - d * d : 0;
      auto clamp = [](double v) {
        return static_cast<std::uint32_t>(std::fmin(255, std::fmax(0, v)));
      };
      std::uint32_t r = clamp(90 + 100.0 * y / height + 120 * ball + grain() +
                              12 * std::sin(x * 0.21) * std::sin(y * 0.17));
      std::uint32_t g = clamp(140 - 60.0 * y / height + 40 * ball + grain());
      std::uint32_t b = clamp(200 - 120 * ball + grain());
      if (grey) g = b = r;
      std::uint32_t a = fading ? 255 - 255 * x / width : 255;
      // Premultiplied, as cairo holds it.
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
      *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) = a << 24 | r << 16 | g << 8 | b;
    }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A drawing: black strokes on white, which deflates far better than a photo
// (cairo stores it in grey).
cairo_surface_t* drawing(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3);
  for (int i = 0; i < 12; ++i) {
    cairo_move_to(cr, 10 + i * 20, 10);
    cairo_line_to(cr, width - 10, height - 10 - i * 20);
  }
  cairo_stroke(cr);
  cairo_destroy(cr);
  return surface;
}

void draw(cairo_t* cr, cairo_surface_t* picture, double x, double y, double scale) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(picture);
}

// An A4 page holding the photos, a grey photo, a fading photo (with a soft
// mask), a drawing and a tiny picture; and some text.
void write_booklet(const std::string& path, bool with_photos = true) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(pdf);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, 40, 40);
  cairo_show_text(cr, "Compter jusqu'a 3");
  if (with_photos) {
    draw(cr, photo(465, 620), 40, 60, 0.25);
    draw(cr, photo(300, 400, true), 200, 60, 0.3);
    draw(cr, photo(320, 240, false, true), 320, 60, 0.4);
  }
  draw(cr, drawing(300, 300), 40, 300, 0.5);
  draw(cr, photo(40, 40), 300, 300, 1);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

void write_pdf(const std::string& path, const std::vector<std::string>& objects);

// A PDF file written by hand whose one photo is deflated after a PNG
// predictor, as some PDF writers store pictures: qpdf undoes the predictor.
void write_predicted_photo(const std::string& path) {
  const int width = 300, height = 400;
  cairo_surface_t* picture = photo(width, height);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(1);  // "Sub": each sample less the one to its left
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const auto sample = [&](int at) { return data[y * stride + at * 4 + (2 - c)]; };
        rows.push_back(static_cast<char>(sample(x) - (x > 0 ? sample(x - 1) : 0)));
      }
  }
  cairo_surface_destroy(picture);
  uLongf size = compressBound(rows.size());
  std::string deflated(size, '\0');
  compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
           reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  deflated.resize(size);
  const std::string content = "q 150 0 0 200 40 500 cm /Im1 Do Q\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 4 0 "
      "R >> >> /Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image /Width 300 /Height 400 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 "
      "/Columns 300 >> /Length " +
          std::to_string(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  write_pdf(path, objects);
}

// A PDF file of these objects, numbered from 1, the first the catalog.
void write_pdf(const std::string& path, const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << pdf;
}

std::string output_of(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                nullptr, &out, nullptr, &status, &error);
  std::string text = out ? out : "";
  g_free(out);
  if (error) g_error_free(error);
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << command[0];
  return text;
}

// One line of `pdfimages -list`.
struct listed_image {
  std::string type;  // "image", "smask"
  int width = 0;
  int height = 0;
  std::string color;     // "rgb", "gray"
  std::string encoding;  // "jpeg", "image" (deflated or raw pixels)
};

std::vector<listed_image> images_of(const std::string& path) {
  std::istringstream lines(output_of({"pdfimages", "-list", path}));
  std::vector<listed_image> images;
  std::string line;
  for (int skipped = 0; skipped < 2 && std::getline(lines, line); ++skipped) {
  }
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string page, number, comp, bpc;
    listed_image image;
    if (words >> page >> number >> image.type >> image.width >> image.height >> image.color >>
        comp >> bpc >> image.encoding)
      images.push_back(image);
  }
  return images;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The page rendered by poppler at `dpi`, as the RGB samples of a PPM file.
std::string rendered(const std::string& pdf, const std::filesystem::path& folder,
                     const std::string& name, int dpi) {
  const std::string stem = (folder / name).string();
  output_of({"pdftoppm", "-r", std::to_string(dpi), "-singlefile", pdf, stem});
  const std::string ppm = bytes_of(stem + ".ppm");
  // "P6\n<w> <h>\n255\n": the samples follow the third line.
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) at = ppm.find('\n', at) + 1;
  return ppm.substr(at);
}

// The page as a printer draws it, at 300 dpi: no visible change. The mean
// difference over the page, and the worst over blocks of 4 × 4 pixels (a
// third of a millimetre), stay small.
void expect_same_page(const std::string& before, const std::string& after,
                      const std::filesystem::path& folder) {
  const int dpi = 300;
  const std::string old_page = rendered(before, folder, "old", dpi);
  const std::string new_page = rendered(after, folder, "new", dpi);
  ASSERT_EQ(old_page.size(), new_page.size());
  ASSERT_GT(old_page.size(), 0u);
  double total = 0;
  for (std::size_t i = 0; i < old_page.size(); ++i)
    total +=
        std::abs(static_cast<unsigned char>(old_page[i]) - static_cast<unsigned char>(new_page[i]));
  EXPECT_LT(total / old_page.size(), 0.5);
  const int width = static_cast<int>(std::lround(595 * dpi / 72.0));
  const int height = static_cast<int>(old_page.size() / 3 / width);
  double worst = 0;
  for (int by = 0; by + 4 <= height; by += 4)
    for (int bx = 0; bx + 4 <= width; bx += 4) {
      double block = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx * 3; x < (bx + 4) * 3; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * width * 3 + x;
          block += std::abs(static_cast<unsigned char>(old_page[i]) -
                            static_cast<unsigned char>(new_page[i]));
        }
      worst = std::fmax(worst, block / 48);
    }
  EXPECT_LT(worst, 8);
  std::filesystem::remove(folder / "old.ppm");
  std::filesystem::remove(folder / "new.ppm");
}

TEST(pdf_photos, stores_the_photos_as_jpeg_and_keeps_masks_drawings_and_small_pictures) {
  testing::temp_dir dir;
  const std::string path = (dir / "carnet.pdf").string();
  write_booklet(path);
  std::filesystem::copy_file(path, dir / "before.pdf");
  const auto before = images_of(path);
  ASSERT_EQ(before.size(), 6u);  // five pictures, one soft mask
  for (const listed_image& image : before) EXPECT_EQ(image.encoding, "image");

  const auto summary = compress_pdf_photos(path);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->compressed, 3);
  EXPECT_EQ(summary->bytes_after, std::filesystem::file_size(path));
  EXPECT_LT(summary->bytes_after * 2, summary->bytes_before);

  struct expected {
    std::string type;
    int width;
    std::string color;
    std::string encoding;
  };
  std::vector<expected> found;
  for (const listed_image& image : images_of(path))
    found.push_back({image.type, image.width, image.color, image.encoding});
  auto has = [&](const expected& e) {
    for (const expected& f : found)
      if (f.type == e.type && f.width == e.width && f.color == e.color && f.encoding == e.encoding)
        return true;
    return false;
  };
  for (const expected& e : {
           expected{"image", 465, "rgb", "jpeg"},    // the photo
           expected{"image", 300, "gray", "jpeg"},   // the grey photo
           expected{"image", 320, "rgb", "jpeg"},    // the fading photo's colours
           expected{"smask", 320, "gray", "image"},  // and its mask, exact
           expected{"image", 300, "gray", "image"},  // the drawing
           expected{"image", 40, "rgb", "image"},    // the tiny picture
       })
    EXPECT_TRUE(has(e)) << e.type << " " << e.width << " " << e.color << " " << e.encoding;
  EXPECT_EQ(found.size(), 6u);
  EXPECT_NE(output_of({"pdftotext", path, "-"}).find("Compter jusqu'a 3"), std::string::npos);

  expect_same_page((dir / "before.pdf").string(), path, dir.path());
}

TEST(pdf_photos, refuses_damaged_files_and_rewrites_only_the_printed_one) {
  testing::temp_dir dir;
  const std::string whole = (dir / "whole.pdf").string();
  write_booklet(whole);
  const std::string booklet = bytes_of(whole);

  struct example {
    std::string name;
    std::string content;
    bool refused;
  };
  for (const example& e : {
           // Cut short while it was written: refused, not guessed at.
           example{"cut.pdf", booklet.substr(0, booklet.size() * 2 / 3), true},
           example{"notes.pdf", "Ceci n'est pas un PDF.\n", true},
           example{"empty.pdf", "", true},
       }) {
    const std::string path = (dir / e.name).string();
    std::ofstream(path, std::ios::binary) << e.content;
    const auto summary = compress_pdf_photos(path);
    EXPECT_EQ(!summary, e.refused) << e.name;
    EXPECT_EQ(bytes_of(path), e.content) << e.name;
  }

  // With nothing but a drawing and a tiny picture there is nothing to gain:
  // the file is not written again.
  const std::string plain = (dir / "plain.pdf").string();
  write_booklet(plain, false);
  const std::string content = bytes_of(plain);
  struct stat old_stat {};
  ASSERT_EQ(::stat(plain.c_str(), &old_stat), 0);
  const auto summary = compress_pdf_photos(plain);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->compressed, 0);
  EXPECT_EQ(summary->images, 2);
  struct stat new_stat {};
  ASSERT_EQ(::stat(plain.c_str(), &new_stat), 0);
  EXPECT_EQ(new_stat.st_ino, old_stat.st_ino);
  EXPECT_EQ(bytes_of(plain), content);

  // Printed through a link: the file it points to gets the photos as JPEG,
  // and the link stays a link.
  const std::string linked = (dir / "linked.pdf").string();
  write_booklet(linked);
  const std::string link = (dir / "carnet-lien.pdf").string();
  std::filesystem::create_symlink(linked, link);
  const auto through_link = compress_pdf_photos(link);
  ASSERT_TRUE(through_link) << through_link.error().message;
  EXPECT_EQ(through_link->compressed, 3);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::file_size(linked), through_link->bytes_after);

  // No temporary file is left beside them.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST(pdf_photos, undoes_a_predictor_before_storing_a_photo_as_jpeg) {
  testing::temp_dir dir;
  const std::string path = (dir / "predicted.pdf").string();
  write_predicted_photo(path);
  std::filesystem::copy_file(path, dir / "before.pdf");
  const auto summary = compress_pdf_photos(path);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->compressed, 1);
  const auto images = images_of(path);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].encoding, "jpeg");
  expect_same_page((dir / "before.pdf").string(), path, dir.path());
}

// A picture as a JPEG file at `quality`, 4:2:0 as cameras and the picture
// import write them.
std::string jpeg_of(cairo_surface_t* picture, int quality) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      row[x * 3] = pixel >> 16 & 0xFF, row[x * 3 + 1] = pixel >> 8 & 0xFF,
              row[x * 3 + 2] = pixel & 0xFF;
    }
    JSAMPROW at = row.data();
    jpeg_write_scanlines(&info, &at, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return jpeg;
}

// A JPEG file's pixels as the web view decodes them (libjpeg-turbo's
// defaults), ready to be drawn.
cairo_surface_t* decoded(const std::string& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, info.output_width, info.output_height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> row(info.output_width * 3);
  while (info.output_scanline < info.output_height) {
    const int y = info.output_scanline;
    JSAMPROW at = row.data();
    jpeg_read_scanlines(&info, &at, 1);
    for (unsigned x = 0; x < info.output_width; ++x)
      *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) =
          0xFF000000u | row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A picture scaled by `scale`, as a page shows a larger file smaller.
cairo_surface_t* scaled(cairo_surface_t* picture, double scale) {
  const int width = static_cast<int>(cairo_image_surface_get_width(picture) * scale);
  const int height = static_cast<int>(cairo_image_surface_get_height(picture) * scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
  return surface;
}

bool holds(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(pdf_photos, stores_a_photo_as_the_shown_jpeg_file_when_it_shows_its_very_pixels) {
  testing::temp_dir dir;
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    return (dir / name).string();
  };
  cairo_surface_t* original = photo(465, 620);
  const std::string same = jpeg_of(original, 85);
  // The same photo at another quality: of the same size, but other pixels.
  const std::string other = jpeg_of(original, 60);
  cairo_surface_destroy(original);
  cairo_surface_t* large_photo = photo(600, 800);
  const std::string large = jpeg_of(large_photo, 85);
  cairo_surface_destroy(large_photo);
  cairo_surface_t* drawn = photo(320, 240, true);
  const std::string png = (dir / "dessin.png").string();
  cairo_surface_write_to_png(drawn, png.c_str());

  struct shown {
    std::string name;
    std::string bytes;
    cairo_surface_t* printed;
    bool kept;  // the PDF holds the file's bytes as they are
  };
  const std::vector<shown> pictures = {
      {"photo.jpg", same, decoded(same), true},
      // Printed smaller than the file: the pixels are not the file's.
      {"grande.jpg", large, scaled(decoded(large), 0.5), false},
      // A JPEG of that size whose pixels are not the printed ones.
      {"autre.jpg", other, decoded(jpeg_of(decoded(same), 95)), false},
  };
  std::vector<std::string> shown_files = {png, (dir / "effacee.jpg").string()};
  const std::string path = (dir / "carnet.pdf").string();
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(pdf);
  double x = 20;
  for (const shown& s : pictures) {
    shown_files.push_back(file(s.name, s.bytes));
    draw(cr, s.printed, x, 40, 0.25);
    x += 150;
  }
  // A picture the page showed as a PNG file stays a picture to encode.
  draw(cr, drawn, 20, 400, 0.5);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
  std::filesystem::copy_file(path, dir / "before.pdf");

  const auto summary = compress_pdf_photos(path, shown_files);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->compressed, 4);
  EXPECT_EQ(summary->kept, 1);
  const std::string written = bytes_of(path);
  for (const shown& s : pictures) EXPECT_EQ(holds(written, s.bytes), s.kept) << s.name;
  const auto images = images_of(path);
  ASSERT_EQ(images.size(), 4u);
  for (const listed_image& image : images) EXPECT_EQ(image.encoding, "jpeg") << image.width;
  expect_same_page((dir / "before.pdf").string(), path, dir.path());

  // Without the shown files every photo is encoded anew, as before.
  std::filesystem::copy_file(dir / "before.pdf", dir / "sans.pdf");
  const auto alone = compress_pdf_photos((dir / "sans.pdf").string());
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_EQ(alone->compressed, 4);
  EXPECT_EQ(alone->kept, 0);
  EXPECT_FALSE(holds(bytes_of((dir / "sans.pdf").string()), same));
}

std::string icon_font(const std::string& name) {
  const char* root = std::getenv("VELMORA_TEST_SOURCE");
  EXPECT_NE(root, nullptr);
  return bytes_of(std::string(root ? root : ".") +
                  "/node_modules/@fortawesome/fontawesome-free/webfonts/" + name);
}

// Pages that each embed their font whole, as the print engine embeds the
// icon font: one page per font program given.
void write_pages_with_fonts(const std::string& path, const std::vector<std::string>& fonts) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string content = "BT /F1 36 Tf 60 700 Td (!) Tj ET\n";
  for (const std::string& font : fonts) {
    const int page = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    uLongf size = compressBound(font.size());
    std::string deflated(size, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
             reinterpret_cast<const Bytef*>(font.data()), font.size());
    deflated.resize(size);
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
        "<< /F1 " +
        std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
    objects.push_back(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Icones /FirstChar 33 "
        "/LastChar 33 /Widths [1000] /FontDescriptor " +
        std::to_string(page + 3) + " 0 R >>");
    objects.push_back(
        "<< /Type /FontDescriptor /FontName /Icones /Flags 4 /FontBBox [0 -200 "
        "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 900 /StemV "
        "80 /FontFile2 " +
        std::to_string(page + 4) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(deflated.size()) + " /Length1 " +
                      std::to_string(font.size()) + " /Filter /FlateDecode >>\nstream\n" +
                      deflated + "\nendstream");
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(fonts.size()) + " >>";
  write_pdf(path, objects);
}

int font_programs_in(const std::string& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  int count = 0;
  for (QPDFObjectHandle object : pdf.getAllObjects())
    if (object.isStream() && object.getDict().hasKey("/Length1")) ++count;
  return count;
}

TEST(pdf_photos, embeds_a_font_program_that_several_pages_repeat_once) {
  testing::temp_dir dir;
  const std::string solid = icon_font("fa-solid-900.ttf");
  const std::string regular = icon_font("fa-regular-400.ttf");
  ASSERT_GT(solid.size(), 100000u);
  ASSERT_GT(regular.size(), 10000u);
  struct example {
    std::string name;
    std::vector<std::string> fonts;
    int programs_after;
  };
  for (const example& e : {
           example{"icones.pdf", {solid, solid, regular, solid, regular}, 2},
           example{"une-page.pdf", {solid}, 1},
       }) {
    const std::string path = (dir / e.name).string();
    write_pages_with_fonts(path, e.fonts);
    std::filesystem::copy_file(path, dir / "before.pdf");
    const auto summary = compress_pdf_photos(path);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->fonts_shared, static_cast<int>(e.fonts.size()) - e.programs_after) << e.name;
    EXPECT_EQ(font_programs_in(path), e.programs_after) << e.name;
    if (summary->fonts_shared > 0) {
      EXPECT_LT(summary->bytes_after + summary->font_bytes_saved / 2, summary->bytes_before);
    }
    // Every page still has its font embedded, and still looks the same.
    std::istringstream fonts(output_of({"pdffonts", path}));
    std::string line;
    int embedded = 0;
    while (std::getline(fonts, line)) {
      std::istringstream words(line);
      std::string name, type, encoding, emb;
      if (words >> name >> type >> encoding >> emb && type == "TrueType") embedded += emb == "yes";
    }
    EXPECT_EQ(embedded, static_cast<int>(e.fonts.size())) << e.name;
    expect_same_page((dir / "before.pdf").string(), path, dir.path());
    std::filesystem::remove(dir / "before.pdf");
  }
}

}  // namespace
}  // namespace velmora::shell
