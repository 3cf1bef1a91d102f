/*
 * Stands between the picture commands and the codecs, choosing the decoder or encoder for a format
 * and turning refusals into error codes and back. A decode goes through a wrapper around the
 * caller's sink that checks the size when the decoder announces the layout, before the sink itself
 * hears of it. An encode writes to a seekable output, either a growing vector or a buffered file
 * that remembers its first write failure until finish is called. The conversion helpers at the end
 * rebuild a picture in another channel count or sample type for encoders that need one.
 */
#include "commands/picture/codecs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "commands/picture/file_io.hpp"
#include "core/encoding.hpp"

namespace velmora::commands::picture {
namespace {

// Refuses, before the decoder makes any sample, a picture above the decode limit.
class limited_sink final : public row_sink {
 public:
  explicit limited_sink(row_sink& inner) : m_inner(inner) {}

  // A refused layout never reaches the inner sink, so the sink makes no room for it. The decoder
  // must stop when this returns an error.
  result<void> start(const layout& shape) override {
    auto allowed = check_decode_limit(shape);
    if (!allowed) return allowed;
    return m_inner.start(shape);
  }
  void take_row(const std::uint8_t* row) override { m_inner.take_row(row); }
  std::uint8_t* row_space() override { return m_inner.row_space(); }

 private:
  row_sink& m_inner;
};

}  // namespace

// `held_bytes` counts against the same total as the rows, for a decoder that keeps buffers of its
// own.
result<void> check_decode_limit(const layout& shape, std::uint64_t held_bytes) {
  if (shape.width == 0 || shape.height == 0)
    return refuse(refusal::damaged, "the picture has no pixels");
  const std::string size = std::to_string(shape.width) + " x " + std::to_string(shape.height);
  const std::uint64_t total = shape.total_bytes();
  // The first test guarantees that the subtraction cannot wrap below zero, and adding the two
  // sizes instead could overflow. With a limit of 512 MiB, a picture of 400 MiB leaves 112 MiB, so
  // 200 MiB held beside it is refused.
  if (total > max_decoded_bytes || held_bytes > max_decoded_bytes - total) {
    return refuse(refusal::too_large,
                  "the picture of " + size + " pixels would take more than 512 MiB once decoded");
  }
  // A picture can pass the total and still fail here: a single row of 200 MiB is under 512 MiB but
  // over the limit for one row.
  if (shape.row_bytes() > max_row_bytes) {
    return refuse(refusal::too_large,
                  "the picture of " + size + " pixels has rows of more than 128 MiB");
  }
  return {};
}

namespace {

// Read in both directions, by refuse and refusal_of, so each code must stay distinct. A new
// refusal needs its row here, or it is reported as damaged.
constexpr struct {
  refusal why;
  std::string_view code;
} refusal_codes[] = {
    {refusal::not_this_format, "not_this_format"}, {refusal::damaged, "damaged"},
    {refusal::unsupported, "unsupported"},         {refusal::too_large, "too_large"},
    {refusal::no_decoder, "no_decoder"},
};

}  // namespace

velmora::unexpected refuse(refusal why, std::string detail) {
  for (const auto& entry : refusal_codes) {
    if (entry.why == why) return fail(std::move(detail), std::string(entry.code));
  }
  return fail(std::move(detail), "damaged");
}

std::optional<refusal> refusal_of(const velmora::error& failure) {
  for (const auto& entry : refusal_codes) {
    if (entry.code == failure.code) return entry.why;
  }
  // Errors of other origins end here, such as the "io" code of a failed write.
  return std::nullopt;
}

namespace {

// These codes share no text with the decoders' codes, so that a picture too large to save
// ("encode_too_large") is not taken for one too large to decode ("too_large").
constexpr struct {
  save_refusal why;
  std::string_view code;
} save_refusal_codes[] = {
    {save_refusal::samples, "encode_samples"},
    {save_refusal::too_large, "encode_too_large"},
    {save_refusal::no_encoder, "encode_none"},
    {save_refusal::failed, "encode"},
};

}  // namespace

velmora::unexpected refuse_save(save_refusal why, std::string detail) {
  for (const auto& entry : save_refusal_codes) {
    if (entry.why == why) return fail(std::move(detail), std::string(entry.code));
  }
  // The same code as save_refusal::failed, which is how save_refusal_of reads it back.
  return fail(std::move(detail), "encode");
}

std::optional<save_refusal> save_refusal_of(const velmora::error& failure) {
  for (const auto& entry : save_refusal_codes) {
    if (entry.code == failure.code) return entry.why;
  }
  return std::nullopt;
}

// The three values are the longest side, then whether 16-bit and float samples are taken.
encoder_limits limits_of(format kind) {
  switch (kind) {
    case format::jpeg:
      // libjpeg stops at 65,500 pixels a side, short of what the file format holds.
      return {65500, false, false};
    case format::gif:
    case format::tga:
      return {65535, false, false};
    case format::webp:
      return {16383, false, false};
    case format::bmp:
    case format::qoi:
      return {0xFFFFFFFF, false, false};
    case format::ico:
      return {256, true, false};
    case format::png:
    case format::pnm:
      return {0xFFFFFFFF, true, false};
    // The remaining formats get the struct's defaults, including those that have no encoder: these
    // limits do not tell whether a format can be written, encode does.
    default:
      return {};
  }
}

std::string_view format_name(format kind) {
  switch (kind) {
    case format::jpeg:
      return "JPEG";
    case format::png:
      return "PNG";
    case format::gif:
      return "GIF";
    case format::webp:
      return "WebP";
    case format::pnm:
      return "Netpbm";
    case format::tiff:
      return "TIFF";
    case format::tga:
      return "TGA";
    case format::bmp:
      return "BMP";
    case format::ico:
      return "ICO";
    case format::exr:
      return "OpenEXR";
    case format::farbfeld:
      return "farbfeld";
    case format::qoi:
      return "QOI";
    case format::dds:
      return "DDS";
    case format::hdr:
      return "Radiance HDR";
    case format::avif:
      return "AVIF";
  }
  return "";
}

// The extension comes without its dot: "PNG" is found, ".png" is not.
std::optional<format> format_for_extension(std::string_view extension) {
  static constexpr struct {
    std::string_view name;
    format kind;
  } table[] = {
      {"jpg", format::jpeg},    {"jpeg", format::jpeg},         {"png", format::png},
      {"gif", format::gif},     {"webp", format::webp},         {"pbm", format::pnm},
      {"pgm", format::pnm},     {"ppm", format::pnm},           {"pam", format::pnm},
      {"tif", format::tiff},    {"tiff", format::tiff},         {"tga", format::tga},
      {"bmp", format::bmp},     {"ico", format::ico},           {"exr", format::exr},
      {"ff", format::farbfeld}, {"farbfeld", format::farbfeld}, {"qoi", format::qoi},
      {"dds", format::dds},     {"hdr", format::hdr},           {"avif", format::avif},
  };
  // The table holds lower-case names only, so the comparison depends on this step.
  const std::string lower = core::ascii_lower(extension);
  for (const auto& entry : table) {
    if (entry.name == lower) return entry.kind;
  }
  return std::nullopt;
}

result<void> decode(format kind, std::span<const std::uint8_t> bytes, row_sink& sink) {
  // Lives only for this call, so a decoder must not keep a reference to its sink after returning.
  limited_sink limited(sink);
  switch (kind) {
    case format::jpeg:
      return decode_jpeg(bytes, limited);
    case format::png:
      return decode_png(bytes, limited);
    case format::gif:
      return decode_gif(bytes, limited);
    case format::webp:
      return decode_webp(bytes, limited);
    case format::pnm:
      return decode_pnm(bytes, limited);
    case format::tiff:
      return decode_tiff(bytes, limited);
    case format::tga:
      return decode_tga(bytes, limited);
    case format::bmp:
      return decode_bmp(bytes, limited);
    case format::ico:
      return decode_ico(bytes, limited);
    case format::exr:
      return decode_exr(bytes, limited);
    case format::farbfeld:
      return decode_farbfeld(bytes, limited);
    case format::qoi:
      return decode_qoi(bytes, limited);
    case format::dds:
      return decode_dds(bytes, limited);
    case format::hdr:
      return decode_hdr(bytes, limited);
    case format::avif:
      return refuse(refusal::no_decoder, "AVIF pictures cannot be decoded");
  }
  return refuse(refusal::no_decoder, "unknown picture format");
}

// On failure the rows collected so far are dropped with the collector, and the caller gets the
// error alone, never a partial picture.
result<image> decode_whole(format kind, std::span<const std::uint8_t> bytes) {
  image_collector collector;
  auto decoded = decode(kind, bytes, collector);
  if (!decoded) return unexpected(decoded.error());
  return collector.take();
}

result<void> encode(format kind, std::string_view extension, const image& picture,
                    byte_output& out) {
  switch (kind) {
    case format::jpeg:
      return encode_jpeg(picture, out);
    case format::png:
      return encode_png(picture, out);
    case format::gif:
      return encode_gif(picture, out);
    case format::webp:
      return encode_webp(picture, out);
    case format::pnm:
      // Four extensions share this format, so the encoder needs the extension as well as the kind.
      // The lowered copy lives until the call returns, long enough for the view passed to it.
      return encode_pnm(core::ascii_lower(extension), picture, out);
    case format::tiff:
      return encode_tiff(picture, out);
    case format::tga:
      return encode_tga(picture, out);
    case format::bmp:
      return encode_bmp(picture, out);
    case format::ico:
      return encode_ico(picture, out);
    case format::exr:
      return encode_exr(picture, out);
    case format::farbfeld:
      return encode_farbfeld(picture, out);
    case format::qoi:
      return encode_qoi(picture, out);
    case format::dds:
      return refuse_save(save_refusal::no_encoder, "DDS pictures cannot be encoded");
    case format::hdr:
      return refuse_save(save_refusal::no_encoder, "Radiance HDR pictures cannot be encoded");
    case format::avif:
      return refuse_save(save_refusal::no_encoder, "AVIF pictures cannot be encoded");
  }
  return refuse_save(save_refusal::no_encoder, "unknown picture format");
}

result<std::vector<std::uint8_t>> encode(format kind, std::string_view extension,
                                         const image& picture) {
  // There is no call to finish, since for memory it has nothing to flush and cannot fail.
  memory_output out;
  auto encoded = encode(kind, extension, picture, out);
  if (!encoded) return unexpected(encoded.error());
  return out.take();
}

// Appends when the position is at the end, else overwrites in place and grows as needed. With 10
// bytes held, a write of 4 at position 8 grows the vector to 12. At position 16 it grows to 20,
// and bytes 10 to 15 are zero.
void memory_output::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (m_at == m_bytes.size()) {
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
  } else {
    if (m_at + size > m_bytes.size()) m_bytes.resize(m_at + size);
    std::memcpy(m_bytes.data() + m_at, bytes, size);
  }
  m_at += size;
}

// Leaves the write position alone and may return fewer bytes than asked: with 10 bytes held,
// reading 8 at position 6 gives 4.
std::size_t memory_output::read_at(std::uint64_t position, void* out, std::size_t size) {
  if (position >= m_bytes.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(size, m_bytes.size() - position);
  std::memcpy(out, m_bytes.data() + position, n);
  return n;
}

void file_output::write(const void* data, std::size_t size) {
  constexpr std::size_t buffer_bytes = 1 << 20;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // The buffer is never full between calls, as it is flushed on reaching 1 MiB, so there is room
    // for at least one byte and the loop advances. With 700 KiB held, a write of 600 KiB copies
    // 324 KiB, flushes, then buffers the other 276 KiB.
    const std::size_t n = std::min(size, buffer_bytes - m_buffer.size());
    m_buffer.insert(m_buffer.end(), bytes, bytes + n);
    bytes += n;
    size -= n;
    if (m_buffer.size() == buffer_bytes) flush();
  }
}

// After a first failure nothing more is written, but the buffer is still emptied and the position
// still advances. The encoder library can then run to its end with consistent positions, and write
// cannot loop on a full buffer.
void file_output::flush() {
  std::size_t done = 0;
  while (done < m_buffer.size() && !m_failure) {
    // A write may take only part of the buffer, so each turn resumes at `done`, both in the buffer
    // and in the file.
    const ssize_t put =
        ::pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done, off_t(m_at + done));
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is reported as a full disk. Retrying it could
    // loop forever.
    if (put <= 0) {
      m_failure = velmora::error::make(core::system_text(put < 0 ? errno : ENOSPC), "io");
      break;
    }
    done += std::size_t(put);
  }
  m_at += m_buffer.size();
  // Patching an earlier offset leaves the position short of the end, and the size must not shrink
  // with it.
  m_size = std::max(m_size, m_at);
  m_buffer.clear();
}

void file_output::seek(std::uint64_t position) {
  // The buffered bytes belong at the old position, so they must go out before it changes.
  flush();
  m_at = position;
}

std::size_t file_output::read_at(std::uint64_t position, void* out, std::size_t size) {
  // Bytes still in the buffer are not in the file yet, and the read would miss them.
  flush();
  const ssize_t got = ::pread(m_fd, out, size, off_t(position));
  return got > 0 ? std::size_t(got) : 0;
}

// Must be called after the last write: no destructor flushes, so up to 1 MiB could stay in the
// buffer and a failure would go unreported. The descriptor stays open, for its owner to close.
result<void> file_output::finish() {
  flush();
  if (m_failure) return unexpected(*m_failure);
  return {};
}

namespace {

// One sample as a value in 0 … 1.
float unit_sample(const std::uint8_t* at, sample_type type) {
  switch (type) {
    case sample_type::u8:
      return *at / 255.0f;
    case sample_type::u16: {
      // Copied rather than read through a cast pointer, since a byte address need not be aligned
      // for the wider type. Samples are in the machine's byte order.
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return v / 65535.0f;
    }
    case sample_type::f32: {
      // Float samples pass as they are, even outside 0 … 1.
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
  return 0.0f;
}

// Integer samples are clamped, then rounded to the nearest step: 0.5 becomes 128 in 8 bits, and
// 1.0 gives 255.5, cut to 255. Floats are stored unclamped, so values above 1 survive a change of
// channels.
void store_unit(std::uint8_t* at, sample_type type, float value) {
  switch (type) {
    case sample_type::u8:
      *at = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
      break;
    case sample_type::u16: {
      const auto v = static_cast<std::uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
      std::memcpy(at, &v, 2);
      break;
    }
    case sample_type::f32:
      std::memcpy(at, &value, 4);
      break;
  }
}

}  // namespace

// The result refers to `picture` or to `storage`, so both must outlive its use. `storage` is left
// untouched when no conversion is needed.
const image& in_layout(const image& picture, std::uint8_t channels, sample_type type,
                       image& storage) {
  if (picture.shape.channels == channels && picture.shape.type == type) return picture;
  storage = converted(picture, channels, type);
  return storage;
}

// Takes 1 to 4 output channels, the room there is in `source`. Alpha that the output lacks is
// dropped without blending the colours. A picture already in the layout is copied whole, which
// in_layout avoids.
image converted(const image& picture, std::uint8_t channels, sample_type type) {
  const layout& in = picture.shape;
  if (in.channels == channels && in.type == type) return picture;
  layout out_shape = in;
  out_shape.channels = channels;
  out_shape.type = type;
  image out = image::blank(out_shape);
  const std::size_t in_sample = sample_bytes(in.type);
  const std::size_t out_sample = sample_bytes(type);
  // Alpha is the last of two or four channels. For other inputs the -1 doubles as the mark for
  // opaque alpha below.
  const int alpha_source = in.channels == 2 ? 1 : (in.channels == 4 ? 3 : -1);
  // Which input channel each output channel copies: -1 opaque alpha, -2 luma.
  int source[4];
  // The plan is made once for all pixels. Gray to RGBA gives 0, 0, 0, -1, while RGBA to gray with
  // alpha gives -2, 3.
  for (int c = 0; c < channels; ++c) {
    const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
    if (alpha) {
      source[c] = alpha_source;
    } else if (in.channels <= 2) {
      source[c] = 0;
    } else {
      source[c] = channels <= 2 ? -2 : c;
    }
  }
  const std::size_t pixels = std::size_t{in.width} * in.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Pixels are addressed by one running index, which relies on rows that follow each other
    // without padding.
    const std::uint8_t* src = picture.data.data() + i * in.pixel_bytes();
    std::uint8_t* dst = out.data.data() + i * out_shape.pixel_bytes();
    for (int c = 0; c < channels; ++c) {
      std::uint8_t* at = dst + c * out_sample;
      // With equal types the bytes are copied exactly, with no round trip through float.
      if (source[c] >= 0 && in.type == type) {
        std::memcpy(at, src + source[c] * in_sample, out_sample);
      } else if (source[c] >= 0) {
        store_unit(at, type, unit_sample(src + source[c] * in_sample, in.type));
      } else if (source[c] == -1) {
        store_unit(at, type, 1.0f);
      } else {
        // Luma of the Rec. 709 primaries.
        const float luma = 0.2126f * unit_sample(src, in.type) +
                           0.7152f * unit_sample(src + in_sample, in.type) +
                           0.0722f * unit_sample(src + 2 * in_sample, in.type);
        // Reached only from three or four input channels. The weights apply to the samples as
        // stored, without undoing any transfer curve: 8-bit pure red gives 0.2126 × 255, stored as
        // 54.
        store_unit(at, type, luma);
      }
    }
  }
  return out;
}

}  // namespace velmora::commands::picture
