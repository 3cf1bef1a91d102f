/*
 * Builds four-colour pictures in memory, encodes them by calling the codec libraries directly, and
 * reduces a picture to four mean colours for comparison. The pixels come from quadrants; either
 * writer can take them and, when given an orientation, embeds the bytes that exif_block assembles.
 * A test can then compare quadrant_colours of the result with the colour constants in the header.
 * The functions share no state.
 */
#include "test_pictures.hpp"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmora::tests {

using commands::picture::image;
using commands::picture::layout;
using commands::picture::sample_type;

image quadrants(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                bool sixteen_bits) {
  image picture = image::blank(
      layout{width, height, channels, sixteen_bits ? sample_type::u16 : sample_type::u8});
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // With an odd size the middle line goes to the right or bottom half: width 5 gives 5 / 2 =
      // 2, so columns 0 and 1 are left and 2 to 4 are right.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const rgb colour = bottom ? (right ? white : blue) : (right ? green : red);
      // The fourth value is alpha, and it differs between left and right so that a turn can be
      // seen in that channel too.
      int values[4] = {colour[0], colour[1], colour[2], right ? 255 : 128};
      // Grey pictures hold the colour mean in slot 0 and alpha in slot 1. Red and blue both become
      // 93, green 90 and white 245, so only the white corner stands out clearly in grey.
      if (channels <= 2) values[1] = values[3], values[0] = (colour[0] + colour[1] + colour[2]) / 3;
      for (int c = 0; c < channels; ++c) {
        if (sixteen_bits) {
          // Multiplying by 257 maps the full 8-bit range onto 16 bits, 255 to 65535 and 128 to
          // 32896. Both bytes of each result are equal.
          const auto v = static_cast<std::uint16_t>(values[c] * 257);
          std::memcpy(picture.row(y) + (x * channels + c) * 2, &v, 2);
        } else {
          picture.row(y)[x * channels + c] = static_cast<std::uint8_t>(values[c]);
        }
      }
    }
  }
  return picture;
}

std::vector<std::uint8_t> exif_block(int orientation, bool big_endian, std::uint16_t type) {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'}) out.push_back(static_cast<std::uint8_t>(c));
  auto bytes = [&](std::uint32_t v, int count) {
    for (int i = 0; i < count; ++i) {
      // For 0x0112 in two bytes, big-endian shifts by 8 and then 0, giving 01 12; little-endian
      // shifts by 0 and then 8, giving 12 01.
      const int shift = big_endian ? 8 * (count - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  };
  auto u16 = [&](std::uint32_t v) { bytes(v, 2); };
  auto u32 = [&](std::uint32_t v) { bytes(v, 4); };
  for (const int b :
       big_endian ? std::array<int, 4>{'M', 'M', 0, 42} : std::array<int, 4>{'I', 'I', 42, 0}) {
    out.push_back(static_cast<std::uint8_t>(b));
  }
  // The offset counts from the byte-order mark, not from the Exif prefix, so write_png can cut the
  // prefix off without changing it.
  u32(8);  // IFD0 right after the header
  u16(1);
  u16(0x0112);
  u16(type);
  u32(1);
  // The value sits left-justified in the 4-byte field.
  if (type == 1) {
    out.push_back(static_cast<std::uint8_t>(orientation));
    bytes(0, 3);
  } else if (type == 3) {
    u16(static_cast<std::uint32_t>(orientation));
    u16(0);
  } else {
    u32(static_cast<std::uint32_t>(orientation));
  }
  u32(0);  // no further directory
  return out;
}

void write_jpeg(const std::filesystem::path& path, const image& picture,
                std::optional<int> orientation) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager must be in place before jpeg_create_compress, which already reports its
  // failures through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path.string());
  jpeg_stdio_dest(&info, out);
  info.image_width = picture.shape.width;
  info.image_height = picture.shape.height;
  info.input_components = picture.shape.channels;
  info.in_color_space = picture.shape.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; this call also fills
  // num_components and comp_info, which the loop below uses.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // Full-resolution chroma keeps colours from bleeding across the quadrant borders, as the default
  // subsampling would let them.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first scanline.
  if (orientation) {
    const auto exif = exif_block(*orientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.row(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

void write_png(const std::filesystem::path& path, const image& picture,
               std::optional<int> exif_orientation) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  static constexpr int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                  PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  const bool sixteen = picture.shape.type == sample_type::u16;
  png_set_IHDR(png, info, picture.shape.width, picture.shape.height, sixteen ? 16 : 8,
               types[picture.shape.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<std::uint8_t> exif;
  if (exif_orientation) {
    exif = exif_block(*exif_orientation);
    exif.erase(exif.begin(), exif.begin() + 6);  // eXIf holds the bare TIFF structure
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  }
  png_write_info(png, info);
  // PNG stores 16-bit samples big-endian while the rows hold host order, so a little-endian host
  // needs the swap. It must be set after the header is written and before the first row.
  if (sixteen) png_set_swap(png);
  for (std::uint32_t y = 0; y < picture.shape.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(picture.row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

// A file that cannot be opened yields an empty vector, not an exception.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::array<rgb, 4> quadrant_colours(const image& picture) {
  const auto& shape = picture.shape;
  std::array<rgb, 4> out{};
  const std::uint32_t xs[2] = {shape.width / 4, shape.width * 3 / 4};
  const std::uint32_t ys[2] = {shape.height / 4, shape.height * 3 / 4};
  for (int q = 0; q < 4; ++q) {
    const std::uint32_t cx = xs[q % 2], cy = ys[q / 2];
    long sum[3] = {0, 0, 0};
    int n = 0;
    // The square is 3 × 3 pixels, cut off at the picture's edges. The test on cy keeps the
    // unsigned subtraction from wrapping at 0, and n counts the pixels really read.
    for (std::uint32_t y = cy > 1 ? cy - 1 : 0; y <= cy + 1 && y < shape.height; ++y) {
      for (std::uint32_t x = cx > 1 ? cx - 1 : 0; x <= cx + 1 && x < shape.width; ++x) {
        const std::uint8_t* px = picture.row(y) + x * shape.channels;
        // Reads one byte per sample, so the picture must be 8-bit. Grey is repeated in all three
        // sums and alpha is left out.
        for (int c = 0; c < 3; ++c) sum[c] += px[shape.channels >= 3 ? c : 0];
        ++n;
      }
    }
    out[q] = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
  }
  return out;
}

}  // namespace velmora::tests
