// TIFF through libtiff. Grey and RGB pictures of 8 or 16 bits (with or without an
// alpha channel) and 32-bit floating-point ones keep their samples, CMYK ones of 8
// or 16 bits are turned to RGB keeping their alpha; every other kind (palettes,
// YCbCr, odd depths, tiles, …) is read through libtiff's RGBA reader. Premultiplied
// colours are scaled back, and the orientation tag is applied. Saving writes one
// LZW-compressed directory with the samples as they are.
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

// The file libtiff reads (bytes in memory) or writes (an output).
struct memory_file {
  byte_output* writer = nullptr;  // set when writing
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

tsize_t read_proc(thandle_t handle, tdata_t out, tsize_t size) {
  auto* f = static_cast<memory_file*>(handle);
  if (f->writer != nullptr) {
    const std::size_t n = f->writer->read_at(f->writer->position(), out, std::size_t(size));
    f->writer->seek(f->writer->position() + n);
    return tsize_t(n);
  }
  const std::size_t n =
      f->at >= f->size ? 0 : std::min<std::size_t>(std::size_t(size), f->size - f->at);
  std::memcpy(out, f->data + f->at, n);
  f->at += n;
  return tsize_t(n);
}

tsize_t write_proc(thandle_t handle, tdata_t in, tsize_t size) {
  auto* f = static_cast<memory_file*>(handle);
  if (f->writer == nullptr) return 0;
  f->writer->write(in, std::size_t(size));
  return size;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<memory_file*>(handle);
  const std::uint64_t at = f->writer != nullptr ? f->writer->position() : f->at;
  const std::uint64_t end = f->writer != nullptr ? f->writer->size() : f->size;
  const std::uint64_t base = whence == SEEK_CUR ? at : (whence == SEEK_END ? end : 0);
  if (f->writer != nullptr) {
    f->writer->seek(base + offset);
    return toff_t(base + offset);
  }
  f->at = std::size_t(base + offset);
  return toff_t(f->at);
}

int close_proc(thandle_t) {
  return 0;
}
toff_t size_proc(thandle_t handle) {
  auto* f = static_cast<memory_file*>(handle);
  return toff_t(f->writer != nullptr ? f->writer->size() : f->size);
}
int map_proc(thandle_t, tdata_t*, toff_t*) {
  return 0;
}
void unmap_proc(thandle_t, tdata_t, toff_t) {}

// libtiff reports through process-wide handlers; the last text is kept per thread.
thread_local std::string last_error;

void on_error(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  last_error = module != nullptr ? std::string(module) + ": " + text : text;
}

void on_warning(const char*, const char*, va_list) {}

struct tiff_closer {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

TIFF* open_memory(memory_file& file, const char* mode) {
  TIFFSetErrorHandler(on_error);
  TIFFSetWarningHandler(on_warning);
  last_error = "the TIFF data is damaged";
  // No single buffer of libtiff's may pass the decode limit either.
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(max_decoded_bytes));
  return TIFFClientOpenExt("picture", mode, &file, read_proc, write_proc, seek_proc, close_proc,
                           size_proc, map_proc, unmap_proc, options.get());
}

// What libtiff's last complaint means for the teacher: a file that does not start
// as a TIFF is not one; libtiff turns down the kinds it cannot read with "Sorry".
velmora::unexpected tiff_refusal(std::span<const std::uint8_t> bytes) {
  const bool tiff =
      bytes.size() >= 4 &&
      ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 &&
        (bytes[2] == 42 || bytes[2] == 43)) ||
       (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
  const bool sorry = last_error.find("Sorry") != std::string::npos ||
                     last_error.find("not configured") != std::string::npos ||
                     last_error.find("not supported") != std::string::npos;
  return refuse(!tiff   ? refusal::not_this_format
                : sorry ? refusal::unsupported
                        : refusal::damaged,
                last_error);
}

}  // namespace

namespace {

// Turns colour samples that an associated (premultiplied) alpha has scaled back to
// what they stand for, rounded down as Pillow and ImageMagick do; a pixel of no
// opacity keeps no colour.
template <typename T>
void unpremultiply(T* pixel, std::size_t colours, double full) {
  const double a = double(pixel[colours]);
  if (a >= full) return;
  for (std::size_t c = 0; c < colours; ++c) {
    if constexpr (std::is_floating_point_v<T>) {
      pixel[c] = a > 0 ? T(pixel[c] / a * full) : T(0);
    } else {
      pixel[c] = a > 0 ? T(std::min(full, std::floor(double(pixel[c]) * full / a))) : T(0);
    }
  }
}

void unpremultiply_row(std::uint8_t* row, const layout& shape) {
  const std::size_t colours = shape.channels - 1;
  for (std::uint32_t x = 0; x < shape.width; ++x) {
    switch (shape.type) {
      case sample_type::u8:
        unpremultiply(row + std::size_t{x} * shape.channels, colours, 255.0);
        break;
      case sample_type::u16:
        unpremultiply(reinterpret_cast<std::uint16_t*>(row) + std::size_t{x} * shape.channels,
                      colours, 65535.0);
        break;
      case sample_type::f32:
        unpremultiply(reinterpret_cast<float*>(row) + std::size_t{x} * shape.channels, colours,
                      1.0);
        break;
    }
  }
}

// CMYK samples (ink, 0 for none) as RGB: each colour is (1 − C)(1 − K), as for JPEG.
template <typename T>
void cmyk_to_rgb(const T* in, T* out, std::uint32_t width, std::size_t in_samples, bool alpha,
                 bool associated, std::uint32_t full) {
  for (std::uint32_t x = 0; x < width; ++x, in += in_samples, out += alpha ? 4 : 3) {
    std::uint32_t ink[4] = {in[0], in[1], in[2], in[3]};
    const std::uint32_t a = alpha ? in[4] : full;
    // Premultiplied ink is scaled back first, like premultiplied colours.
    if (associated && a < full) {
      for (auto& v : ink) v = a > 0 ? std::min<std::uint32_t>(full, v * full / a) : 0;
    }
    const std::uint64_t k = full - ink[3];
    for (int c = 0; c < 3; ++c) {
      out[c] = T((std::uint64_t(full - ink[c]) * k + full / 2) / full);
    }
    if (alpha) out[3] = T(a);
  }
}

// Where the pixel (x, y) of the upright picture lies in the stored one (w × h), for
// each TIFF orientation: which corner the first stored row and column stand at.
void stored_position(int orientation, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                     std::uint32_t h, std::uint32_t& column, std::uint32_t& row) {
  switch (orientation) {
    case ORIENTATION_TOPRIGHT:  // mirrored left to right
      column = w - 1 - x, row = y;
      break;
    case ORIENTATION_BOTRIGHT:  // turned by 180°
      column = w - 1 - x, row = h - 1 - y;
      break;
    case ORIENTATION_BOTLEFT:  // mirrored top to bottom
      column = x, row = h - 1 - y;
      break;
    case ORIENTATION_LEFTTOP:  // rows stored as columns: mirrored along the diagonal
      column = y, row = x;
      break;
    case ORIENTATION_RIGHTTOP:  // turned by 90° counter-clockwise
      column = y, row = h - 1 - x;
      break;
    case ORIENTATION_RIGHTBOT:  // mirrored along the other diagonal
      column = w - 1 - y, row = h - 1 - x;
      break;
    case ORIENTATION_LEFTBOT:  // turned by 90° clockwise
      column = w - 1 - y, row = x;
      break;
    default:
      column = x, row = y;
      break;
  }
}

// Hands over the rows of the stored picture, read in full, as the orientation tag
// says they stand.
void deliver_oriented(const image& stored, int orientation, row_sink& sink) {
  const layout& in = stored.shape;
  const bool across = orientation >= ORIENTATION_LEFTTOP;
  const layout shape{across ? in.height : in.width, across ? in.width : in.height, in.channels,
                     in.type};
  std::vector<std::uint8_t> row(shape.row_bytes());
  const std::size_t pixel = in.pixel_bytes();
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    for (std::uint32_t x = 0; x < shape.width; ++x) {
      std::uint32_t column = 0, from = 0;
      stored_position(orientation, x, y, in.width, in.height, column, from);
      std::memcpy(row.data() + x * pixel, stored.row(from) + column * pixel, pixel);
    }
    sink.take_row(row.data());
  }
}

// Decodes the directory's pixels in the order they are stored.
result<void> decode_stored(TIFF* tiff, std::span<const std::uint8_t> bytes, row_sink& sink) {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                photometric = 0, inks = INKSET_CMYK, extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
    return refuse(refusal::damaged, "the TIFF picture has no photometric interpretation");
  const bool associated = extra_count > 0 && extra != nullptr && extra[0] == EXTRASAMPLE_ASSOCALPHA;

  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool colour = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  // CMYK with or without an alpha channel; libtiff's RGBA reader drops the alpha.
  const bool cmyk = photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK &&
                    (samples == 4 || (samples == 5 && extra_count == 1 && extra != nullptr &&
                                      extra[0] != EXTRASAMPLE_UNSPECIFIED));
  const bool direct_depth = (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) ||
                            (format == SAMPLEFORMAT_IEEEFP && bits == 32 && !cmyk);
  if ((grey || colour || cmyk) && direct_depth && planar == PLANARCONFIG_CONTIG &&
      !TIFFIsTiled(tiff)) {
    const sample_type type =
        bits == 8 ? sample_type::u8 : (bits == 16 ? sample_type::u16 : sample_type::f32);
    const std::uint8_t channels = cmyk ? std::uint8_t(samples == 5 ? 4 : 3) : std::uint8_t(samples);
    const layout shape{width, height, channels, type};
    auto started = sink.start(shape);
    if (!started) return started;
    const layout stored{width, height, std::uint8_t(samples), type};
    std::vector<std::uint8_t> row(
        std::max<std::size_t>(stored.row_bytes(), std::size_t(TIFFScanlineSize(tiff))));
    std::vector<std::uint8_t> rgb(cmyk ? shape.row_bytes() : 0);
    const bool premultiplied = associated && shape.has_alpha() && !cmyk;
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return tiff_refusal(bytes);
      if (cmyk) {
        if (bits == 8) {
          cmyk_to_rgb(row.data(), rgb.data(), width, samples, samples == 5, associated, 255);
        } else {
          cmyk_to_rgb(reinterpret_cast<const std::uint16_t*>(row.data()),
                      reinterpret_cast<std::uint16_t*>(rgb.data()), width, samples, samples == 5,
                      associated, 65535);
        }
        sink.take_row(rgb.data());
        continue;
      }
      if (premultiplied) unpremultiply_row(row.data(), shape);
      sink.take_row(row.data());
    }
    return {};
  }
  const layout shape{width, height, 4, sample_type::u8};
  auto started = sink.start(shape);
  if (!started) return started;
  // libtiff's packed pixels are R, G, B, A in memory order on a little-endian host.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[std::size_t{width} * height]);
  // The rows as they are stored: libtiff's reader would mirror them for some
  // orientations and not turn them for others, and the caller turns them itself.
  // Asked for the file's own corner order, it mirrors nothing.
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  static constexpr int same_corners[] = {
      ORIENTATION_TOPLEFT,  ORIENTATION_TOPLEFT,  ORIENTATION_TOPRIGHT,
      ORIENTATION_BOTRIGHT, ORIENTATION_BOTLEFT,  ORIENTATION_TOPLEFT,
      ORIENTATION_TOPRIGHT, ORIENTATION_BOTRIGHT, ORIENTATION_BOTLEFT};
  const int asked = orientation <= 8 ? same_corners[orientation] : ORIENTATION_TOPLEFT;
  if (!TIFFReadRGBAImageOriented(tiff, width, height, pixels.get(), asked, 0)) {
    return tiff_refusal(bytes);
  }
  // That reader premultiplies every colour by its alpha, whatever the file holds.
  auto* packed = reinterpret_cast<std::uint8_t*>(pixels.get());
  for (std::uint32_t y = 0; y < height; ++y)
    unpremultiply_row(packed + y * shape.row_bytes(), shape);
  deliver_and_release(packed, shape, sink);
  return {};
}

}  // namespace

result<void> decode_tiff(std::span<const std::uint8_t> bytes, row_sink& sink) {
  memory_file file{nullptr, bytes.data(), bytes.size(), 0};
  std::unique_ptr<TIFF, tiff_closer> tiff(open_memory(file, "rm"));
  if (!tiff) return tiff_refusal(bytes);
  // The orientation tag says where the first stored row and column stand; all its
  // eight values are applied, mirrors included, as TIFF defines them, so that the
  // picture comes out as the program that wrote it showed it.
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
    return decode_stored(tiff.get(), bytes, sink);
  // The stored picture is held whole to be turned: it counts twice against the limit.
  class holding_sink final : public row_sink {
   public:
    result<void> start(const layout& shape) override {
      auto allowed = check_decode_limit(shape, shape.total_bytes());
      if (!allowed) return allowed;
      return m_whole.start(shape);
    }
    void take_row(const std::uint8_t* row) override { m_whole.take_row(row); }
    image_collector m_whole;
  } holding;
  auto decoded = decode_stored(tiff.get(), bytes, holding);
  if (!decoded) return decoded;
  const image stored = holding.m_whole.take();
  const bool across = orientation >= ORIENTATION_LEFTTOP;
  const layout shape{across ? stored.shape.height : stored.shape.width,
                     across ? stored.shape.width : stored.shape.height, stored.shape.channels,
                     stored.shape.type};
  auto started = sink.start(shape);
  if (!started) return started;
  deliver_oriented(stored, orientation, sink);
  return {};
}

result<void> encode_tiff(const image& picture, byte_output& out) {
  memory_file file{&out, nullptr, 0, 0};
  std::unique_ptr<TIFF, tiff_closer> tiff(open_memory(file, "w"));
  if (!tiff) return refuse_save(save_refusal::failed, last_error);
  const layout& shape = picture.shape;
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, shape.width);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, shape.height);
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(shape.channels));
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, std::uint16_t(sample_bytes(shape.type) * 8));
  TIFFSetField(
      tiff.get(), TIFFTAG_SAMPLEFORMAT,
      std::uint16_t(shape.type == sample_type::f32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC,
               std::uint16_t(shape.is_grey() ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW));
  TIFFSetField(tiff.get(), TIFFTAG_PREDICTOR,
               std::uint16_t(shape.type == sample_type::f32 ? PREDICTOR_FLOATINGPOINT
                                                            : PREDICTOR_HORIZONTAL));
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
  if (shape.has_alpha()) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, std::uint16_t(1), extra);
  }
  std::vector<std::uint8_t> row(shape.row_bytes());
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    std::memcpy(row.data(), picture.row(y), row.size());  // the predictor works in place
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0)
      return refuse_save(save_refusal::failed, last_error);
  }
  if (!TIFFWriteDirectory(tiff.get())) return refuse_save(save_refusal::failed, last_error);
  tiff.reset();
  return out.finish();
}

}  // namespace velmora::commands::picture
