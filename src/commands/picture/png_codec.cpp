// PNG through libpng: samples as they are (8 or 16 bits, grey or colour, with or
// without alpha); palettes, low bit depths and tRNS transparency are expanded.
// Saving uses fast deflate and adaptive filtering chosen row by row.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

struct png_errors {
  char message[256] = "PNG error";
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* errors = static_cast<png_errors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct memory_reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* reader = static_cast<memory_reader*>(png_get_io_ptr(png));
  if (size > reader->bytes.size() - reader->at) png_error(png, "the PNG data ends too early");
  std::memcpy(out, reader->bytes.data() + reader->at, size);
  reader->at += size;
}

void write_to_output(png_structp png, png_bytep data, png_size_t size) {
  static_cast<byte_output*>(png_get_io_ptr(png))->write(data, size);
}

void flush_nothing(png_structp) {}

}  // namespace

result<void> decode_png(std::span<const std::uint8_t> bytes, row_sink& sink) {
  png_errors errors;
  memory_reader reader{bytes};
  std::unique_ptr<std::uint8_t[]> pixels;
  result<void> outcome;
  png_structp png = nullptr;
  png_infop info = nullptr;

  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return refuse(refusal::not_this_format, "the data is not a PNG picture (wrong signature)");
  }
  png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_error, on_warning);
  if (png == nullptr) return refuse(refusal::damaged, "out of memory");
  info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return refuse(refusal::damaged, "out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return refuse(refusal::damaged, errors.message);
  }
  // Pictures of any size are read, up to what the decode limit allows.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &reader, read_from_memory);
  png_read_info(png, info);
  {
    // The decoded layout from the header alone: libpng makes its row buffers (two
    // rows, at the decoded depth) when the transforms are set up, so the limit is
    // checked first, counting those rows and the one the rows are read into.
    const int colour = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    int channels = colour == PNG_COLOR_TYPE_GRAY         ? 1
                   : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                   : colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                         : 3;
    if (transparency && (channels == 1 || channels == 3)) ++channels;
    const layout shape{png_get_image_width(png, info), png_get_image_height(png, info),
                       static_cast<std::uint8_t>(channels),
                       png_get_bit_depth(png, info) == 16 ? sample_type::u16 : sample_type::u8};
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // An interlaced picture is read whole first, in a buffer handed over as it goes.
    const std::uint64_t rows_held = 3 * std::uint64_t{shape.row_bytes()};
    outcome = check_decode_limit(shape, rows_held);
    if (outcome) outcome = sink.start(shape);
    if (!outcome) {
      png_destroy_read_struct(&png, &info, nullptr);
      return outcome;
    }
    png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to alpha
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // native order on this host
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != channels || png_get_rowbytes(png, info) != shape.row_bytes())
      png_error(png, "the PNG layout is not the expected one");
    pixels.reset(new std::uint8_t[interlaced ? shape.total_bytes() : shape.row_bytes()]);
    const std::size_t row_bytes = shape.row_bytes();
    if (passes > 1) {
      // Interlaced rows are only complete after the last pass.
      for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < shape.height; ++y)
          png_read_row(png, pixels.get() + y * row_bytes, nullptr);
      }
      deliver_and_release(pixels.get(), shape, sink);
    } else {
      for (std::uint32_t y = 0; y < shape.height; ++y) {
        png_read_row(png, pixels.get(), nullptr);
        sink.take_row(pixels.get());
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}

result<void> encode_png(const image& picture, byte_output& out) {
  const layout& shape = picture.shape;
  if (shape.type == sample_type::f32) {
    return refuse_save(save_refusal::samples,
                       "the PNG encoder takes 8-bit or 16-bit samples, not floating-point ones");
  }
  png_errors errors;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_error, on_warning);
  if (png == nullptr) return refuse_save(save_refusal::failed, "out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return refuse_save(save_refusal::failed, "out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return refuse_save(save_refusal::failed, errors.message);
  }
  png_set_write_fn(png, &out, write_to_output, flush_nothing);
  static constexpr int colour_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                         PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  const int depth = shape.type == sample_type::u16 ? 16 : 8;
  png_set_IHDR(png, info, shape.width, shape.height, depth, colour_types[shape.channels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(picture.row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.finish();
}

}  // namespace velmora::commands::picture
