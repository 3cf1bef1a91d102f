// TIFF through libtiff. Grey and RGB pictures of 8 or 16 bits (with or without an
// alpha channel) and 32-bit floating-point ones keep their samples; every other
// kind (palettes, CMYK, YCbCr, odd depths, …) is read through libtiff's RGBA
// reader. Saving writes one LZW-compressed directory with the samples as they are.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

result<void> decode_tiff(std::span<const std::uint8_t> bytes, row_sink& sink) {
  memory_file file{nullptr, bytes.data(), bytes.size(), 0};
  std::unique_ptr<TIFF, tiff_closer> tiff(open_memory(file, "rm"));
  if (!tiff) return tiff_refusal(bytes);
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                photometric = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    return refuse(refusal::damaged, "the TIFF picture has no photometric interpretation");

  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool colour = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  const bool direct_depth = (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) ||
                            (format == SAMPLEFORMAT_IEEEFP && bits == 32);
  if ((grey || colour) && direct_depth && planar == PLANARCONFIG_CONTIG &&
      !TIFFIsTiled(tiff.get())) {
    const sample_type type =
        bits == 8 ? sample_type::u8 : (bits == 16 ? sample_type::u16 : sample_type::f32);
    const layout shape{width, height, std::uint8_t(samples), type};
    auto started = sink.start(shape);
    if (!started) return started;
    std::vector<std::uint8_t> row(
        std::max<std::size_t>(shape.row_bytes(), std::size_t(TIFFScanlineSize(tiff.get()))));
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0) return tiff_refusal(bytes);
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
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, pixels.get(), ORIENTATION_TOPLEFT, 0)) {
    return tiff_refusal(bytes);
  }
  deliver_and_release(reinterpret_cast<std::uint8_t*>(pixels.get()), shape, sink);
  return {};
}

result<void> encode_tiff(const image& picture, byte_output& out) {
  memory_file file{&out, nullptr, 0, 0};
  std::unique_ptr<TIFF, tiff_closer> tiff(open_memory(file, "w"));
  if (!tiff) return fail(last_error, "encode");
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
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0) return fail(last_error, "encode");
  }
  if (!TIFFWriteDirectory(tiff.get())) return fail(last_error, "encode");
  tiff.reset();
  return out.finish();
}

}  // namespace velmora::commands::picture
