// The picture formats of the import, named by extensions compared without regard
// to ASCII case, and the decoders and encoders that serve them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/picture/picture.hpp"
#include "core/result.hpp"

namespace velmora::commands::picture {

enum class format {
  jpeg,
  png,
  gif,
  webp,
  pnm,
  tiff,
  tga,
  bmp,
  ico,
  exr,
  farbfeld,
  qoi,
  dds,
  hdr,
  avif
};

// The format an extension names, or none.
std::optional<format> format_for_extension(std::string_view extension);

// The format's common name ("BMP", "OpenEXR"), for texts.
std::string_view format_name(format kind);

// Why a decoder refused a picture. It travels as the error's code, so that the
// import can tell the teacher in plain words what to do; the message stays the
// technical detail (ours, or the codec library's).
enum class refusal {
  not_this_format,  // the content is not a picture of the format at all
  damaged,          // damaged, or cut short
  unsupported,      // a variant of the format that no decoder here reads
  too_large,        // over the decode limit
  no_decoder,       // a format that is never decoded
};
velmora::unexpected refuse(refusal why, std::string detail);
// The reason a decoder gave, or none for an error that is not a decoder's refusal.
std::optional<refusal> refusal_of(const velmora::error& failure);

// Decodes `bytes` as `kind`, whatever they hold, handing the rows to `sink`. Refuses
// pictures whose samples would take more than 512 MiB before any of them is made.
result<void> decode(format kind, std::span<const std::uint8_t> bytes, row_sink& sink);
result<image> decode_whole(format kind, std::span<const std::uint8_t> bytes);

// Why an encoder refused a picture, carried as the error's code like a decoder's
// refusal, so that the teacher reads in French why the picture was not saved.
enum class save_refusal {
  samples,     // samples of a depth or type the format does not hold
  too_large,   // sides over what the format (or its library) allows
  no_encoder,  // a format that is read but never written
  failed,      // the encoder's library gave up
};
velmora::unexpected refuse_save(save_refusal why, std::string detail);
std::optional<save_refusal> save_refusal_of(const velmora::error& failure);

// What each encoder takes: the longest side, and the samples beside 8-bit ones.
struct encoder_limits {
  std::uint32_t max_side = 0xFFFFFFFF;
  bool takes_16_bit = true;
  bool takes_float = true;
};
encoder_limits limits_of(format kind);

// The decode limit alone, for decoders that can tell the data is short before they
// ask their sink to make room for the picture, or that hold `held_bytes` of their
// own beside the rows they hand over: the two together must stay within 512 MiB.
result<void> check_decode_limit(const layout& shape, std::uint64_t held_bytes = 0);

// Where an encoder writes: a file, so that a large picture's encoded bytes are
// never held whole beside it, or memory. A failed write is kept and reported once
// the encoder is done, since the libraries write through callbacks that cannot fail.
class byte_output {
 public:
  virtual ~byte_output() = default;
  virtual void write(const void* data, std::size_t size) = 0;
  // Random access, for the containers that come back to patch offsets (TIFF, OpenEXR).
  virtual void seek(std::uint64_t position) = 0;
  virtual std::uint64_t position() const = 0;
  virtual std::uint64_t size() const = 0;
  virtual std::size_t read_at(std::uint64_t position, void* out, std::size_t size) = 0;
  // Writes out what is buffered; the first failure of any call, if one came.
  virtual result<void> finish() = 0;
};

class memory_output final : public byte_output {
 public:
  void write(const void* data, std::size_t size) override;
  void seek(std::uint64_t position) override { m_at = position; }
  std::uint64_t position() const override { return m_at; }
  std::uint64_t size() const override { return m_bytes.size(); }
  std::size_t read_at(std::uint64_t position, void* out, std::size_t size) override;
  result<void> finish() override { return {}; }
  std::vector<std::uint8_t> take() { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::uint64_t m_at = 0;
};

// Writes to an open file through a buffer of 1 MiB.
class file_output final : public byte_output {
 public:
  explicit file_output(int fd) : m_fd(fd) {}
  void write(const void* data, std::size_t size) override;
  void seek(std::uint64_t position) override;
  std::uint64_t position() const override { return m_at + m_buffer.size(); }
  std::uint64_t size() const override { return std::max(m_size, position()); }
  std::size_t read_at(std::uint64_t position, void* out, std::size_t size) override;
  result<void> finish() override;

 private:
  void flush();

  int m_fd;
  std::uint64_t m_at = 0;    // where the buffer goes in the file
  std::uint64_t m_size = 0;  // the file's size as written so far
  std::vector<std::uint8_t> m_buffer;
  std::optional<velmora::error> m_failure;
};

// Encodes a picture in the format of a lower-cased extension; the formats without
// an encoder (DDS, Radiance HDR, AVIF) and refused samples give an error. A refusal
// comes before anything is written.
result<void> encode(format kind, std::string_view extension, const image& picture,
                    byte_output& out);
result<std::vector<std::uint8_t>> encode(format kind, std::string_view extension,
                                         const image& picture);

// The codecs, one per file.
result<void> decode_jpeg(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_jpeg(const image& picture, byte_output& out);
result<void> decode_png(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_png(const image& picture, byte_output& out);
result<void> decode_gif(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_gif(const image& picture, byte_output& out);
result<void> decode_webp(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_webp(const image& picture, byte_output& out);
result<void> decode_pnm(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_pnm(std::string_view extension, const image& picture, byte_output& out);
result<void> decode_tiff(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_tiff(const image& picture, byte_output& out);
result<void> decode_tga(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_tga(const image& picture, byte_output& out);
result<void> decode_bmp(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_bmp(const image& picture, byte_output& out);
result<void> decode_ico(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_ico(const image& picture, byte_output& out);
result<void> decode_exr(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_exr(const image& picture, byte_output& out);
result<void> decode_farbfeld(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_farbfeld(const image& picture, byte_output& out);
result<void> decode_qoi(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> encode_qoi(const image& picture, byte_output& out);
result<void> decode_dds(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> decode_hdr(std::span<const std::uint8_t> bytes, row_sink& sink);

// Helpers shared by the codecs: converting a picture to the layout an encoder takes.
image converted(const image& picture, std::uint8_t channels, sample_type type);
// The picture itself when it has that layout already, else its conversion, made in
// `storage`: an encoder never copies a picture it can take as it is.
const image& in_layout(const image& picture, std::uint8_t channels, sample_type type,
                       image& storage);

}  // namespace velmora::commands::picture
