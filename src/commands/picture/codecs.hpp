// The picture formats of the import, named by extensions compared without regard
// to ASCII case, and the decoders and encoders that serve them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// Decodes `bytes` as `kind`, whatever they hold, handing the rows to `sink`. Refuses
// pictures whose samples would take more than 512 MiB before any of them is made.
result<void> decode(format kind, std::span<const std::uint8_t> bytes, row_sink& sink);
result<image> decode_whole(format kind, std::span<const std::uint8_t> bytes);

// The decode limit alone, for decoders that can tell the data is short before they
// ask their sink to make room for the picture, or that hold `held_bytes` of their
// own beside the rows they hand over: the two together must stay within 512 MiB.
result<void> check_decode_limit(const layout& shape, std::uint64_t held_bytes = 0);

// Encodes a picture in the format of a lower-cased extension; the formats without
// an encoder (DDS, Radiance HDR, AVIF) and refused samples give an error.
result<std::vector<std::uint8_t>> encode(format kind, std::string_view extension,
                                         const image& picture);

// The codecs, one per file.
result<void> decode_jpeg(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_jpeg(const image& picture);
result<void> decode_png(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_png(const image& picture);
result<void> decode_gif(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_gif(const image& picture);
result<void> decode_webp(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_webp(const image& picture);
result<void> decode_pnm(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_pnm(std::string_view extension, const image& picture);
result<void> decode_tiff(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_tiff(const image& picture);
result<void> decode_tga(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_tga(const image& picture);
result<void> decode_bmp(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_bmp(const image& picture);
result<void> decode_ico(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_ico(const image& picture);
result<void> decode_exr(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_exr(const image& picture);
result<void> decode_farbfeld(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_farbfeld(const image& picture);
result<void> decode_qoi(std::span<const std::uint8_t> bytes, row_sink& sink);
result<std::vector<std::uint8_t>> encode_qoi(const image& picture);
result<void> decode_dds(std::span<const std::uint8_t> bytes, row_sink& sink);
result<void> decode_hdr(std::span<const std::uint8_t> bytes, row_sink& sink);

// Helpers shared by the codecs: converting a picture to the layout an encoder takes.
image converted(const image& picture, std::uint8_t channels, sample_type type);
// The picture itself when it has that layout already, else its conversion, made in
// `storage`: an encoder never copies a picture it can take as it is.
const image& in_layout(const image& picture, std::uint8_t channels, sample_type type,
                       image& storage);

}  // namespace velmora::commands::picture
