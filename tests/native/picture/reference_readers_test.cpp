// Pictures from other programs checked against what other readers find in them,
// and the refusals that a teacher reads. The pixel values written here were taken
// from the reader named beside each table, run on the same files (written by
// foreign_pictures.cpp, or below); the tests do not need those readers.
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webp/encode.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/picture/codecs.hpp"
#include "commands/picture/copy_picture.hpp"
#include "foreign_pictures.hpp"
#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

namespace fs = std::filesystem;
using namespace commands::picture;
using bytes = std::vector<std::uint8_t>;

const foreign_picture& named(const std::string& name) {
  static const auto all = foreign_pictures();
  for (const auto& p : all) {
    if (p.name == name) return p;
  }
  ADD_FAILURE() << "no picture " << name;
  return all.front();
}

struct probe {
  const char* picture;
  const char* reader;  // that gave the value
  std::uint32_t x, y;
  std::array<int, 4> rgba;  // alpha 255 for a picture without alpha
};

void check_probes(const probe* probes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const probe& p = probes[i];
    SCOPED_TRACE(std::string(p.picture) + " at " + std::to_string(p.x) + ", " +
                 std::to_string(p.y));
    const foreign_picture& picture = named(p.picture);
    auto decoded = decode_whole(*format_for_extension(picture.extension), picture.file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const layout& shape = decoded->shape;
    ASSERT_EQ(shape.type, sample_type::u8);
    const std::uint8_t* px = decoded->row(p.y) + std::size_t{p.x} * shape.channels;
    std::array<int, 4> seen{};
    if (shape.channels <= 2) {
      seen = {px[0], px[0], px[0], shape.channels == 2 ? px[1] : 255};
    } else {
      seen = {px[0], px[1], px[2], shape.channels == 4 ? px[3] : 255};
    }
    EXPECT_EQ(seen, p.rgba);
  }
}

// Values given by the readers of Debian 12, on the files of foreign_pictures.cpp:
// Pillow 9.4 (python3-pil, Image.open(…).convert("RGBA")), ImageMagick 6.9.11
// (`convert FILE -depth 8 rgba:-`) and gdk-pixbuf 2.42 (TIFF orientations with
// apply_embedded_orientation()). Each picture here was compared whole with the
// reader named, which found every pixel as the decoder does; a few of each are kept.
// Not here, for want of a reader that agrees: OS/2 2.x's 16-byte header and
// BI_ALPHABITFIELDS (none of the three reads them), masks of 1 to 3 bits (ImageMagick
// and gdk-pixbuf shift them up without repeating their bits, so that white is never
// 255), 16-bit alpha masks (gdk-pixbuf drops them, ImageMagick makes 1-bit alpha
// 128); those are checked against the expected pictures alone.
constexpr probe reference_pixels[] = {
    {"bmp-os2-12-1", "Pillow", 0, 0, {255, 255, 255, 255}},
    {"bmp-os2-12-1", "Pillow", 2, 1, {0, 0, 0, 255}},
    {"bmp-os2-12-1", "Pillow", 4, 2, {0, 0, 0, 255}},
    {"bmp-os2-12-4", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-os2-12-4", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-os2-12-4", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-os2-12-8", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-os2-12-8", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-os2-12-8", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-os2-12-24", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-os2-12-24", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-os2-12-24", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-os2-64-4", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-os2-64-4", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-os2-64-4", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-os2-64-24", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-os2-64-24", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-os2-64-24", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-v2-52-bitfields-32", "gdk-pixbuf", 0, 0, {30, 40, 200, 255}},
    {"bmp-v2-52-bitfields-32", "gdk-pixbuf", 2, 1, {150, 130, 110, 255}},
    {"bmp-v2-52-bitfields-32", "gdk-pixbuf", 4, 2, {210, 220, 70, 255}},
    {"bmp-32-empty-alpha", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-32-empty-alpha", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-32-empty-alpha", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-v5-32-empty-alpha", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-v5-32-empty-alpha", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-v5-32-empty-alpha", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-v5-rgb-with-alpha-mask", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-v5-rgb-with-alpha-mask", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-v5-rgb-with-alpha-mask", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-16-565", "ImageMagick", 0, 0, {24, 40, 206, 255}},
    {"bmp-16-565", "ImageMagick", 2, 1, {148, 130, 107, 255}},
    {"bmp-16-565", "ImageMagick", 4, 2, {214, 223, 66, 255}},
    {"bmp-16-5551", "gdk-pixbuf", 0, 0, {24, 41, 206, 255}},
    {"bmp-16-5551", "gdk-pixbuf", 2, 1, {148, 132, 107, 255}},
    {"bmp-16-5551", "gdk-pixbuf", 4, 2, {214, 222, 66, 255}},
    {"bmp-pal8-gap-before-pixels", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-pal8-gap-before-pixels", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-pal8-gap-before-pixels", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-pal8-offset-inside-palette", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-pal8-offset-inside-palette", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-pal8-offset-inside-palette", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"bmp-v5-bitfields-32-empty-alpha", "Pillow", 0, 0, {30, 40, 200, 0}},
    {"bmp-v5-bitfields-32-empty-alpha", "Pillow", 2, 1, {150, 130, 110, 0}},
    {"bmp-v5-bitfields-32-empty-alpha", "gdk-pixbuf", 4, 2, {210, 220, 70, 0}},
    {"bmp-rgb24-with-palette", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"bmp-rgb24-with-palette", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"bmp-rgb24-with-palette", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"gif-interlaced-frames-deferred-clear", "Pillow", 0, 0, {36, 108, 219, 255}},
    {"gif-interlaced-frames-deferred-clear", "Pillow", 7, 1, {210, 118, 45, 255}},
    {"gif-interlaced-frames-deferred-clear", "Pillow", 149, 3, {19, 57, 236, 255}},
    {"gif-interlaced-frames-deferred-clear", "Pillow", 20, 5, {250, 238, 5, 255}},
    {"gif-interlaced-frames-deferred-clear", "Pillow", 75, 60, {80, 240, 175, 255}},
    {"gif-interlaced-frames-deferred-clear", "Pillow", 149, 119, {28, 84, 227, 255}},
    {"gif-interlaced-frames-first-without-terminator", "Pillow", 0, 0, {36, 108, 219, 255}},
    {"gif-interlaced-frames-first-without-terminator", "Pillow", 7, 1, {210, 118, 45, 255}},
    {"gif-interlaced-frames-first-without-terminator", "Pillow", 149, 3, {19, 57, 236, 255}},
    {"gif-interlaced-frames-first-without-terminator", "Pillow", 20, 5, {250, 238, 5, 255}},
    {"gif-interlaced-frames-first-without-terminator", "Pillow", 75, 60, {80, 240, 175, 255}},
    {"gif-interlaced-frames-first-without-terminator", "Pillow", 149, 119, {28, 84, 227, 255}},
    {"gif-without-colour-table", "Pillow", 0, 0, {0, 0, 0, 255}},
    {"gif-without-colour-table", "Pillow", 2, 1, {17, 17, 17, 255}},
    {"gif-without-colour-table", "Pillow", 3, 1, {1, 1, 1, 255}},
    {"tga-map-from-index-5", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"tga-map-from-index-5", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"tga-map-from-index-5", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"tga-map-from-index-200", "Pillow", 0, 0, {30, 40, 200, 255}},
    {"tga-map-from-index-200", "Pillow", 2, 1, {150, 130, 110, 255}},
    {"tga-map-from-index-200", "Pillow", 4, 2, {210, 220, 70, 255}},
    {"tga-true-colour-with-map", "gdk-pixbuf", 0, 0, {30, 40, 200, 255}},
    {"tga-true-colour-with-map", "gdk-pixbuf", 2, 1, {150, 130, 110, 255}},
    {"tga-true-colour-with-map", "gdk-pixbuf", 4, 2, {210, 220, 70, 255}},
    {"tiff-associated-alpha", "Pillow", 0, 0, {43, 31, 31, 82}},
    {"tiff-associated-alpha", "Pillow", 1, 1, {119, 239, 59, 128}},
    {"tiff-associated-alpha", "Pillow", 1, 1, {119, 239, 59, 128}},
    {"tiff-cmyk-alpha", "ImageMagick", 0, 0, {255, 255, 255, 255}},
    {"tiff-cmyk-alpha", "ImageMagick", 1, 1, {149, 143, 137, 0}},
    {"tiff-cmyk-alpha", "ImageMagick", 1, 1, {149, 143, 137, 0}},
    {"tiff-orientation-3-palette", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-3-palette", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-5-palette", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-5-palette", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-6-palette", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-6-palette", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-7-palette", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-7-palette", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-8-palette", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-8-palette", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-1", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-1", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-1", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-2", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-2", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-2", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-3", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-3", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-3", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-4", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-4", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-4", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-5", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-5", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-5", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-6", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-6", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-6", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-7", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-7", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-7", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
    {"tiff-orientation-8", "gdk-pixbuf", 0, 0, {40, 60, 10, 255}},
    {"tiff-orientation-8", "gdk-pixbuf", 1, 1, {120, 180, 140, 255}},
    {"tiff-orientation-8", "gdk-pixbuf", 2, 1, {200, 180, 170, 255}},
};

TEST(reference_readers, give_the_pixels_we_decode) {
  check_probes(reference_pixels, std::size(reference_pixels));
}

// An OS/2 1.x bitmap decodes the same every time, whatever the stack held before.
TEST(reference_readers, an_os2_bitmap_decodes_the_same_every_time) {
  const foreign_picture& picture = named("bmp-os2-12-8");
  for (int i = 0; i < 3; ++i) {
    std::vector<char> noise(64 * 1024, char(0x5A + i));
    asm volatile("" : : "r"(noise.data()) : "memory");
    auto decoded = decode_whole(format::bmp, picture.file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->data, picture.expected.data);
  }
}

// WebP chunks, as the RIFF container lays them out.
void chunk(bytes& out, const char* tag, const bytes& body) {
  out.insert(out.end(), tag, tag + 4);
  const std::uint32_t size = std::uint32_t(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
}
void le24(bytes& out, std::uint32_t v) {
  for (int i = 0; i < 3; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The VP8L chunk's body of a lossless still picture.
bytes lossless_frame(std::uint32_t w, std::uint32_t h, const std::array<std::uint8_t, 4>& colour) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    std::array<std::uint8_t, 4> c = colour;
    c[0] = std::uint8_t(c[0] + 20 * (i % w));  // columns differ, so a mirror shows
    pixels.insert(pixels.end(), c.begin(), c.end());
  }
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), int(w), int(h), int(w * 4), &out);
  EXPECT_GT(size, 20u);
  // RIFF header (12 bytes), then the "VP8L" chunk: its tag and size, then its body.
  std::uint32_t body = 0;
  std::memcpy(&body, out + 16, 4);
  bytes vp8l(out + 20, out + 20 + body);
  WebPFree(out);
  return vp8l;
}

struct webp_frame {
  std::uint32_t x, y, w, h;
  std::array<std::uint8_t, 4> colour;
};

// An animation of two frames on a canvas, written chunk by chunk.
bytes animated_webp(std::uint32_t w, std::uint32_t h, const std::vector<webp_frame>& frames) {
  bytes body = {'W', 'E', 'B', 'P'};
  bytes vp8x = {0x12, 0, 0, 0};  // animation and alpha
  le24(vp8x, w - 1), le24(vp8x, h - 1);
  chunk(body, "VP8X", vp8x);
  chunk(body, "ANIM", {0, 0, 0, 0, 0, 0});  // transparent background, looping for ever
  for (const webp_frame& f : frames) {
    bytes anmf;
    le24(anmf, f.x / 2), le24(anmf, f.y / 2), le24(anmf, f.w - 1), le24(anmf, f.h - 1);
    le24(anmf, 100);
    anmf.push_back(0);
    chunk(anmf, "VP8L", lossless_frame(f.w, f.h, f.colour));
    chunk(body, "ANMF", anmf);
  }
  bytes file;
  chunk(file, "RIFF", body);
  return file;
}

// The first frame of an animation, on its canvas: transparent where it does not
// reach. Values as Pillow 9.4 shows the first frame of the same files.
TEST(reference_readers, an_animated_webp_gives_its_first_frame) {
  const bytes partial =
      animated_webp(8, 6, {{2, 2, 3, 2, {200, 40, 90, 255}}, {0, 0, 8, 6, {10, 200, 30, 255}}});
  auto decoded = decode_whole(format::webp, partial);
  ASSERT_TRUE(decoded) << decoded.error().message;
  ASSERT_EQ(decoded->shape.width, 8u);
  ASSERT_EQ(decoded->shape.height, 6u);
  ASSERT_EQ(decoded->shape.channels, 4);
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = decoded->row(y) + x * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(2, 2), (std::array<int, 4>{200, 40, 90, 255}));
  EXPECT_EQ(at(4, 3), (std::array<int, 4>{240, 40, 90, 255}));
  EXPECT_EQ(at(5, 3), (std::array<int, 4>{0, 0, 0, 0}));
  // A first frame that covers the canvas, opaque: no alpha channel.
  const bytes whole =
      animated_webp(4, 2, {{0, 0, 4, 2, {10, 200, 30, 255}}, {0, 0, 2, 2, {1, 2, 3, 255}}});
  decoded = decode_whole(format::webp, whole);
  ASSERT_TRUE(decoded) << decoded.error().message;
  ASSERT_EQ(decoded->shape.channels, 3);
  EXPECT_EQ(decoded->row(1)[3 * 3], 70);
  EXPECT_EQ(decoded->row(1)[3 * 3 + 1], 200);
}

// An OpenEXR file stored as luminance and chroma, written by OpenEXR's own RGBA
// interface (chroma at half resolution). Values as libvips 8.14 reads the same
// file (`vips getpoint FILE X Y`); ImageMagick gives them turned to sRGB.
TEST(reference_readers, a_luminance_chroma_exr_keeps_its_colours) {
  char pattern[] = "/tmp/velmora-exr-test-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const fs::path path = root / "yca.exr";
  constexpr int w = 8, h = 4;
  std::vector<Imf::Rgba> pixels(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Imf::Rgba& p = pixels[y * w + x];
      p = x < w / 2 ? Imf::Rgba(0.8f, 0.2f, 0.1f, 1.0f) : Imf::Rgba(0.1f, 0.3f, 0.9f, 1.0f);
    }
  }
  {
    Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_YC);
    out.setFrameBuffer(pixels.data(), 1, w);
    out.writePixels(h);
  }
  const bytes file = read_file(path);
  fs::remove_all(root);
  auto decoded = decode_whole(format::exr, file);
  ASSERT_TRUE(decoded) << decoded.error().message;
  ASSERT_EQ(decoded->shape.channels, 3);
  ASSERT_EQ(decoded->shape.type, sample_type::f32);
  auto at = [&](int x, int y) {
    const float* p = reinterpret_cast<const float*>(decoded->row(std::uint32_t(y))) + x * 3;
    return std::array<float, 3>{p[0], p[1], p[2]};
  };
  const struct {
    int x, y;
    std::array<float, 3> rgb;
  } expected[] = {
      {0, 0, {0.780762f, 0.203125f, 0.125122f}},  {1, 0, {0.852051f, 0.192383f, 0.0227661f}},
      {2, 0, {0.84082f, 0.193359f, 0.0450439f}},  {3, 0, {0.596191f, 0.235596f, 0.347168f}},
      {4, 0, {0.263184f, 0.272217f, 0.695312f}},  {5, 0, {0.0895996f, 0.301514f, 0.914551f}},
      {6, 0, {0.0563965f, 0.307129f, 0.958984f}}, {7, 0, {0.0626831f, 0.305908f, 0.95166f}},
      {0, 3, {0.780762f, 0.203125f, 0.125122f}},  {1, 3, {0.852051f, 0.192383f, 0.0227661f}},
      {2, 3, {0.84082f, 0.193359f, 0.0450439f}},  {3, 3, {0.596191f, 0.235596f, 0.347168f}},
      {4, 3, {0.263184f, 0.272217f, 0.695312f}},  {5, 3, {0.0895996f, 0.301514f, 0.914551f}},
      {6, 3, {0.0563965f, 0.307129f, 0.958984f}}, {7, 3, {0.0626831f, 0.305908f, 0.95166f}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(std::to_string(e.x) + ", " + std::to_string(e.y));
    const auto seen = at(e.x, e.y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], e.rgb[c], 1e-5);
  }
}

// A lossless JPEG (SOF3): a variant that is not read, told as such.
TEST(reference_readers, a_lossless_jpeg_is_a_variant_not_read) {
  const bytes sof3 = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 2, 0, 2, 1, 1, 0x11, 0, 0xFF, 0xD9};
  auto decoded = decode_whole(format::jpeg, sof3);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(refusal_of(decoded.error()), refusal::unsupported) << decoded.error().message;
}

class refusals : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-refusal-test-XXXXXX";
    m_root = mkdtemp(pattern);
    setenv("TMPDIR", m_root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(m_root); }
  void write(const fs::path& path, const bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  fs::path m_root;
};

// What the teacher reads when a picture cannot be saved, or the lossless JPEG
// cannot be read: French, naming her file, saying why.
TEST_F(refusals, are_french_and_say_why) {
  // A picture of 1 × 65,535 pixels, which JPEG's header holds and libjpeg does not.
  image tall = image::blank(layout{1, 65535, 1, sample_type::u8});
  auto png = encode(format::png, "png", tall);
  ASSERT_TRUE(png);
  write(m_root / "haute.png", *png);
  write(m_root / "sans-perte.jpg",
        {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 2, 0, 2, 1, 1, 0x11, 0, 0xFF, 0xD9});
  image deep = quadrants(8, 8, 3, true);
  auto deep_png = encode(format::png, "png", deep);
  ASSERT_TRUE(deep_png);
  write(m_root / "seize.png", *deep_png);
  const struct {
    const char* src;
    const char* dest;
    const char* says;
  } cases[] = {
      {"haute.png", "a.jpg",
       "L'image « haute.png » n'a pas pu être enregistrée : elle est trop grande pour le format "
       "JPEG, qui n'accepte pas plus de 65\u00a0500 pixels de côté."},
      {"seize.png", "b.jpg",
       "L'image « seize.png » n'a pas pu être enregistrée : le format JPEG n'enregistre que des "
       "images de 8 bits par couleur"},
      {"seize.png", "c.hdr",
       "L'image « seize.png » n'a pas pu être enregistrée : le format Radiance HDR peut être lu "
       "mais pas enregistré."},
      {"seize.png", "d.xyz",
       "L'image « seize.png » n'a pas pu être enregistrée : le nom du fichier à écrire ne "
       "désigne aucun format d'image pris en charge (« .xyz »)."},
      {"seize.png", "absent/e.png",
       "L'image « seize.png » n'a pas pu être enregistrée : le fichier n'a pas pu être écrit"},
      {"manquante.png", "f.png",
       "L'image « manquante.png » n'a pas pu être importée : le fichier n'a pas pu être lu"},
      {"manquante.jpg", "g.jpg",
       "L'image « manquante.jpg » n'a pas pu être importée : le fichier n'a pas pu être lu"},
      {"sans-perte.jpg", "h.jpg",
       "L'image « sans-perte.jpg » n'a pas pu être importée : cette variante du format JPEG "
       "n'est pas prise en charge."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " to " + c.dest);
    auto done = commands::copy_picture(m_root / c.src, m_root / c.dest, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message.rfind(c.says, 0), 0u) << done.error().message;
    EXPECT_FALSE(fs::exists(m_root / c.dest));
  }
}

}  // namespace
}  // namespace velmora::tests
