// ICO, a small container written here: the largest entry is decoded, as PNG or as
// a bitmap with its transparency mask. Saving writes one PNG entry, which limits
// the picture to 256 pixels a side.
#include <cstring>

#include "commands/picture/bmp_in_ico.hpp"
#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {

result<void> decode_ico(std::span<const std::uint8_t> bytes, row_sink& sink) {
  auto u16 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
  };
  // Neither reader checks bounds, so each use relies on a length test made before it.
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1)
    return refuse(refusal::not_this_format, "the data is not an ICO file");
  const std::uint32_t count = u16(4);
  // The directory is a 6-byte header and 16 bytes an entry, so two entries need 38 bytes; past
  // this test every entry field can be read.
  if (count == 0 || bytes.size() < 6 + std::size_t{count} * 16)
    return refuse(refusal::damaged, "the ICO directory is damaged");
  // The entry with the most pixels, then the most bits per pixel.
  std::size_t best = 0;
  std::uint64_t best_score = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + std::size_t{i} * 16;
    // A side is stored in one byte, where 0 stands for 256.
    const std::uint64_t w = bytes[entry] ? bytes[entry] : 256,
                        h = bytes[entry + 1] ? bytes[entry + 1] : 256;
    // The pixel count sits above the low eight bits and the depth is capped at 255, so depth only
    // settles ties in size: 32 × 32 at 32 bits scores 1024 × 256 + 32 = 262176.
    const std::uint64_t score = (w * h) << 8 | std::min<std::uint32_t>(u16(entry + 6), 255);
    // Every score is at least 256, so the first entry always replaces the initial 0; on equal
    // scores the earlier entry stays.
    if (score > best_score) best = entry, best_score = score;
  }
  const std::size_t size = u32(best + 8), offset = u32(best + 12);
  // Testing the offset first keeps the subtraction from wrapping below zero.
  if (offset > bytes.size() || size > bytes.size() - offset)
    return refuse(refusal::damaged, "the ICO entry lies outside the file");
  const auto data = bytes.subspan(offset, size);
  static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The data itself decides between PNG and bitmap, since the directory entry has no field for it;
  // the length test must come before the comparison.
  if (data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0)
    return decode_png(data, sink);
  return decode_ico_bitmap(data, sink);
}

result<void> encode_ico(const image& picture, byte_output& out) {
  if (picture.shape.type == sample_type::f32)
    return refuse_save(save_refusal::samples, "the ICO encoder takes 8-bit or 16-bit samples");
  if (picture.shape.width > 256 || picture.shape.height > 256) {
    return refuse_save(save_refusal::too_large, "ICO pictures are at most 256 pixels a side");
  }
  // The PNG is encoded into memory first because the directory entry, written ahead of it, holds
  // its length.
  memory_output png_bytes;  // at most 256 × 256 pixels
  auto encoded = encode_png(picture, png_bytes);
  if (!encoded) return encoded;
  const std::vector<std::uint8_t> png = png_bytes.take();
  static constexpr std::uint8_t directory[] = {0, 0, 1, 0, 1, 0};
  out.write(directory, sizeof directory);
  const std::uint32_t size = static_cast<std::uint32_t>(png.size());
  const std::uint16_t bits =
      static_cast<std::uint16_t>(picture.shape.channels * sample_bytes(picture.shape.type) * 8);
  // Numbers are stored low byte first. A side of 256 masks to 0, which the decoder reads back as
  // 256. The 22 is the offset of the PNG data: 6 bytes of header and 16 of this single entry.
  const std::uint8_t entry[16] = {std::uint8_t(picture.shape.width & 0xFF),
                                  std::uint8_t(picture.shape.height & 0xFF),
                                  0,
                                  0,
                                  1,
                                  0,
                                  std::uint8_t(bits),
                                  std::uint8_t(bits >> 8),
                                  std::uint8_t(size),
                                  std::uint8_t(size >> 8),
                                  std::uint8_t(size >> 16),
                                  std::uint8_t(size >> 24),
                                  22,
                                  0,
                                  0,
                                  0};
  out.write(entry, sizeof entry);
  out.write(png.data(), png.size());
  return out.finish();
}

}  // namespace velmora::commands::picture
