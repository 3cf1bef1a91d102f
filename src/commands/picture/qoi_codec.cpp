// QOI through the reference qoi.h: RGB or RGBA as the file says; grey pictures are
// saved as RGB.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <qoi.h>
#pragma GCC diagnostic pop

#include <cstdlib>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {

result<void> decode_qoi(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < QOI_HEADER_SIZE + 8 || bytes[0] != 'q' || bytes[1] != 'o' || bytes[2] != 'i' ||
      bytes[3] != 'f') {
    return fail("the data is not a QOI picture (wrong magic)", "decode");
  }
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const std::uint8_t channels = bytes[12];
  if (channels != 3 && channels != 4) return fail("the QOI header is damaged", "decode");
  const layout shape{u32(4), u32(8), channels, sample_type::u8};
  // qoi.h repeats the last pixel past the end of the data; a byte covers at most 62
  // pixels (a run), so a file too short for its size is refused.
  auto allowed = check_decode_limit(shape);
  if (!allowed) return allowed;
  if (std::uint64_t{shape.width} * shape.height > (bytes.size() - QOI_HEADER_SIZE) * 62)
    return fail("the QOI data ends too early", "decode");
  auto started = sink.start(shape);
  if (!started) return started;
  qoi_desc description{};
  void* pixels = qoi_decode(bytes.data(), int(std::min<std::size_t>(bytes.size(), 0x7fffffff)),
                            &description, channels);
  if (pixels == nullptr) return fail("the QOI data cannot be decoded", "decode");
  const bool whole = description.width == shape.width && description.height == shape.height;
  if (whole) deliver_and_release(static_cast<std::uint8_t*>(pixels), shape, sink);
  std::free(pixels);
  if (!whole) return fail("the QOI data cannot be decoded", "decode");
  return {};
}

result<std::vector<std::uint8_t>> encode_qoi(const image& picture) {
  if (picture.shape.type != sample_type::u8)
    return fail("the QOI encoder takes 8-bit samples only", "encode");
  image storage;
  const image& source = in_layout(picture, picture.shape.has_alpha() ? 4 : 3, sample_type::u8, storage);
  const qoi_desc description{source.shape.width, source.shape.height, source.shape.channels,
                             QOI_SRGB};
  int size = 0;
  void* encoded = qoi_encode(source.data.data(), &description, &size);
  if (encoded == nullptr) return fail("the QOI encoder refused the picture", "encode");
  std::vector<std::uint8_t> out(static_cast<const std::uint8_t*>(encoded),
                                static_cast<const std::uint8_t*>(encoded) + size);
  std::free(encoded);
  return out;
}

}  // namespace velmora::commands::picture
